/*
 * Checks how a display name becomes the path of an activation socket in the user's runtime folder,
 * and when no path is given. The fixture points XDG_RUNTIME_DIR at a fresh temporary folder before
 * each test and puts the old value back afterwards, so tests may change the variable freely.
 */
#include "platform/activation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// A runtime folder of its own for each test, XDG_RUNTIME_DIR naming it.
class ActivationPath : public ::testing::Test {
protected:
    void SetUp() override {
        const char* was = std::getenv("XDG_RUNTIME_DIR");
        // Copied into a string because the setenv below may invalidate the pointer from getenv;
        // nullopt records that the variable was unset.
        saved = was ? std::optional<std::string>(was) : std::nullopt;
        std::string pattern = (fs::temp_directory_path() / "kestrava-rt-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place and creates the folder with mode
        // 0700, which the privacy check needs.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    void TearDown() override {
        fs::remove_all(folder);
        if (saved)
            ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::optional<std::string> saved;
    fs::path folder;
};

TEST_F(ActivationPath, OnePerDisplayWhateverTheScreen) {
    struct Case {
        const char* display;
        const char* name;
    };
    // The screen number after the colon is dropped, so :12.1 gives :12, while the dot in org.x
    // stays and slashes become underscores.
    const Case cases[] = {{":0", "kestrava-activate-:0"},
                          {":0.0", "kestrava-activate-:0"},
                          {":12.1", "kestrava-activate-:12"},
                          {"localhost:10.0", "kestrava-activate-localhost:10"},
                          {"/tmp/launch-x/org.x:0", "kestrava-activate-_tmp_launch-x_org.x:0"}};
    for (const Case& c : cases) {
        const auto path = ActivationSocketPath(std::string(c.display));
        ASSERT_TRUE(path.has_value()) << c.display;
        EXPECT_EQ(*path, (folder / c.name).string()) << c.display;
    }
}

TEST_F(ActivationPath, NoneWithoutAPrivateFolderOrADisplay) {
    EXPECT_FALSE(ActivationSocketPath(std::nullopt));
    EXPECT_FALSE(ActivationSocketPath(std::string()));
    EXPECT_FALSE(ActivationSocketPath(std::string(200, 'x') + ":0")) << "longer than a socket";
    ::chmod(folder.c_str(), 0755);
    EXPECT_FALSE(ActivationSocketPath(std::string(":0"))) << "open to others";
    ::chmod(folder.c_str(), 0700);
    // Succeeding again at 0700 shows that the mode alone caused the refusal above.
    EXPECT_TRUE(ActivationSocketPath(std::string(":0")));
    ::setenv("XDG_RUNTIME_DIR", "relative/folder", 1);
    EXPECT_FALSE(ActivationSocketPath(std::string(":0")));
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(ActivationSocketPath(std::string(":0")));
}

} // namespace
