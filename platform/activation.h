#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

// `kestrava --activate` raises and focuses the copy already running on the
// same display, for a keyboard shortcut of the desktop to run: the window
// has no task-bar button and is left out of most window lists, so without
// a mouse nothing else reaches it.
//
// The running copy listens on a Unix socket in the user's runtime folder
// ($XDG_RUNTIME_DIR), one per display: that folder is the user's alone, and
// each side checks that the other runs as the same user, so no other user
// can activate the window or answer in its place.

// The socket of the copy on `display` (as DISPLAY names it; the screen
// number is left out); nothing when the runtime folder is not set, not the
// user's own or open to others, or the path would be too long.
std::optional<std::string> ActivationSocketPath(const std::optional<std::string>& display);

// Asks the copy running on `display` to raise and focus its window and waits
// for its answer. Returns the exit status: 0 once it has asked the window
// manager, 1 (with a line on standard error) when no copy answers.
int ActivateRunningCopy(const std::optional<std::string>& display);

// The running copy's side: calls `activate` for each request of the same
// user, on the event loop. Another copy already listening on the display
// keeps its socket; a socket left behind by a copy that ended is replaced.
// The socket is removed again with the listener.
class TActivationListener : public QObject {
public:
    TActivationListener(const std::optional<std::string>& display, std::function<void()> activate,
                        QObject* parent = nullptr);
    ~TActivationListener() override;

    bool Listening() const { return fd_ >= 0; }

private:
    void Accept();
    void Read(int fd);
    void Drop(int fd);

    std::function<void()> activate_;
    std::string path_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<int, std::unique_ptr<QSocketNotifier>> requests_;
};
