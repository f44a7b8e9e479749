#include "mainform/mainform.h"
#include "text/profile_text.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// A hand-kept settings file grown huge: "[OTHER]" and 26 million short lines
// (about 100 MB) before the program's own section. What a start (the window
// with its 17 reads) and a save (17 writes) cost with it, and how much memory
// the process needed at its peak, which should stay near a few times the
// file's size; and, for the save, a plain copy of the file beside it.

namespace {

std::string HugeFile() {
    std::string text = "[OTHER]\n";
    text.reserve(26'000'000 * 4 + 64);
    for (int i = 0; i < 26'000'000; ++i)
        text += "k=1\n";
    text += "[KESTRAVA]\nPlotSeconds=30\n";
    return text;
}

const std::string& HugeText() {
    static const std::string text = HugeFile();
    return text;
}

struct HugeSettings {
    QTemporaryDir folder;
    HugeSettings() {
        QFile file(folder.filePath(QStringLiteral("KESTRAVA.INI")));
        if (file.open(QIODevice::WriteOnly))
            file.write(HugeText().data(), static_cast<qint64>(HugeText().size()));
    }
    std::unique_ptr<TForm1> Start() const {
        TForm1Environment env;
        env.ExeDir = folder.path();
        auto form = std::make_unique<TForm1>(std::move(env));
        form->Timer1->stop();
        return form;
    }
};

void ReportPeakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_RSS_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["file_MiB"] = static_cast<double>(HugeText().size()) / (1 << 20);
}

// One lookup in the text already in memory: the scan each read makes.
void BM_HugeSettingsOneLookup(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ProfileLookup(HugeText(), "KESTRAVA", "PlotSeconds"));
    ReportPeakMemory(state);
}
BENCHMARK(BM_HugeSettingsOneLookup)->Unit(benchmark::kMillisecond);

// The main window's creation, which reads the 17 keys from the file.
void BM_HugeSettingsStart(benchmark::State& state) {
    const HugeSettings settings;
    for (auto _ : state)
        benchmark::DoNotOptimize(settings.Start());
    ReportPeakMemory(state);
}
BENCHMARK(BM_HugeSettingsStart)->Unit(benchmark::kMillisecond)->Iterations(3);

// A menu command's save: the file read, its 17 keys rewritten, and the file
// replaced and flushed once.
void BM_HugeSettingsSave(benchmark::State& state) {
    const HugeSettings settings;
    const auto form = settings.Start();
    for (auto _ : state)
        form->SaveSettings();
    ReportPeakMemory(state);
    // items: keys written, so items_per_second is keys a second.
    state.SetItemsProcessed(17 * state.iterations());
}
BENCHMARK(BM_HugeSettingsSave)->Unit(benchmark::kMillisecond)->Iterations(2);

// The yardstick for a save: a plain copy of the same file, read whole into
// memory of its own and written to a new file beside it, flushed to the disk.
void BM_HugeSettingsPlainCopy(benchmark::State& state) {
    const HugeSettings settings;
    const std::string from = settings.folder.filePath(QStringLiteral("KESTRAVA.INI")).toStdString();
    const std::string to = from + ".copy";
    for (auto _ : state) {
        const std::unique_ptr<char[]> buffer(new char[HugeText().size() + 1]);
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t length = ::read(in, buffer.get(), HugeText().size() + 1);
        ::close(in);
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (length <= 0 || ::write(out, buffer.get(), static_cast<std::size_t>(length)) != length ||
            ::fsync(out) != 0)
            state.SkipWithError("the copy failed");
        ::close(out);
        ::unlink(to.c_str());
    }
    ReportPeakMemory(state);
}
BENCHMARK(BM_HugeSettingsPlainCopy)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
