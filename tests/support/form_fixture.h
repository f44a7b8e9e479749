#pragma once

#include "chart/chart.h"
#include "chart/fastlineseries.h"
#include "mainform/figurelabel.h"
#include "mainform/mainform.h"
#include "support/fake_dyndata.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

// A real main window reading a fake statistics source, with its settings file
// in a folder of its own.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Program-wide values start at zero with the program, and each test
        // is a fresh start.
        LastSentTotal = 0;
        LastRecvTotal = 0;
        PlotSeconds = 0;
    }

    // Writes the settings file the next form will read.
    void WriteSettings(const QByteArray& text) {
        QFile file(IniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray ReadSettings() const {
        QFile file(IniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString IniPath() const { return dir.path() + QStringLiteral("/KESTRAVA.INI"); }

    TForm1& CreateForm() {
        auto source = std::make_unique<FakeDynData>(FakeDynData::WithPerfStats());
        stats = source.get();
        TForm1Environment environment;
        environment.DynData = std::move(source);
        environment.ExeDir = dir.path();
        form = std::make_unique<TForm1>(std::move(environment));
        timerStarted = form->Timer1->isActive();
        form->Timer1->stop(); // ticks are driven by hand
        return *form;
    }

    // One tick with these cumulative totals.
    void Tick(std::uint32_t sent, std::uint32_t received, std::uint64_t speed = 115200,
              std::uint32_t cpu = 10) {
        stats->SetStat("Dial-Up Adapter\\BytesXmit", sent);
        stats->SetStat("Dial-Up Adapter\\BytesRecvd", received);
        stats->SetQword("PerfStats\\StatData", "Dial-Up Adapter\\ConnectSpeed", speed);
        stats->SetStat("KERNEL\\CPUUsage", cpu);
        form->Timer1Timer();
    }

    static std::vector<double> Values(const TFastLineSeries* series) {
        std::vector<double> v;
        for (int i = 0; i < series->Count(); ++i)
            v.push_back(series->YValue(i));
        return v;
    }

    QTemporaryDir dir;
    FakeDynData* stats = nullptr;
    std::unique_ptr<TForm1> form;
    bool timerStarted = false; // the form started its timer itself
};
