#include "chart/fastlineseries.h"
#include "mainform/countersample.h"
#include "mainform/figurelabel.h"
#include "mainform/mainform.h"
#include "paint/directpaint.h"
#include "platform/registry.h"

#include <QAction>

namespace {

// A byte total is shown as the unsigned value of the 32-bit counter: shown
// signed, it would turn negative after 2 GiB, which a fast link passes in
// seconds.
QString TotalText(std::int32_t total) {
    return QString::number(static_cast<std::uint32_t>(total));
}

// The bytes of an interval from two readings of a cumulative counter. The
// difference wraps in 32 bits, as the counter itself does, so a counter
// passing 0xFFFFFFFF still gives the bytes that moved.
std::int32_t Interval(std::int32_t total, std::int32_t previous) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(total) -
                                     static_cast<std::uint32_t>(previous));
}

} // namespace

TCounterSample ReadCounterSample(TDynDataSource& DynData, bool ReadCPUUsage,
                                 std::int32_t& LastSentTotal, std::int32_t& LastRecvTotal) {
    TCounterSample Sample;
    std::int32_t Discard = 0;
    // One moment's values for the whole tick.
    DynData.TakeSnapshot();
    // Released when the function returns, also when a read raises.
    TRegistry Reg(DynData);
    Reg.SetRootKey(HKEY_DYN_DATA);
    // Reading these asks the system to start its statistics; the replies mean nothing.
    Reg.OpenKey(QStringLiteral("\\PerfStats\\StartSrv"), false);
    Reg.ReadBinaryData(QStringLiteral("KERNEL"), &Discard, 4);
    Reg.OpenKey(QStringLiteral("\\PerfStats\\StartStat"), false);
    Reg.ReadBinaryData(QStringLiteral("KERNEL\\CPUUsage"), &Discard, 4);

    Reg.OpenKey(QStringLiteral("\\PerfStats\\StatData"), false);
    if (ReadCPUUsage)
        Reg.ReadBinaryData(QStringLiteral("KERNEL\\CPUUsage"), &Sample.CPUUsage, 4);
    Reg.ReadBinaryData(QStringLiteral("Dial-Up Adapter\\BytesXmit"), &Sample.SentTotal, 4);
    Sample.SentNow = Interval(Sample.SentTotal, LastSentTotal);
    LastSentTotal = Sample.SentTotal;
    Reg.ReadBinaryData(QStringLiteral("Dial-Up Adapter\\BytesRecvd"), &Sample.RecvTotal, 4);
    Sample.RecvNow = Interval(Sample.RecvTotal, LastRecvTotal);
    LastRecvTotal = Sample.RecvTotal;
    Reg.ReadBinaryData(QStringLiteral("Dial-Up Adapter\\ConnectSpeed"), &Sample.ConnectSpeed, 8);
    return Sample;
}

void TForm1::Timer1Timer() {
    // The new points and figures are painted together when the tick ends,
    // and reach the window in one go.
    const TDirectPaint::Batch Batch(this);
    const TCounterSample Sample =
        ReadCounterSample(*DynData, CPUUsage1->isChecked(), LastSentTotal, LastRecvTotal);
    ++SampleCount;
    const std::int32_t SentNow = Sample.SentNow;
    const std::int32_t RecvNow = Sample.RecvNow;

    // The first completed read only sets the previous totals.
    if (SampleCount <= 1)
        return;

    bool StripWidthChanged = false;
    if (Send1->isChecked())
        PushValue(Series2, SentNow);
    StripWidthChanged |= SetStripLabel(NowS, QString::number(SentNow));
    if (SentNow > MaxSent)
        MaxSent = SentNow;
    StripWidthChanged |= SetStripLabel(MaxS, QStringLiteral("Max: ") + QString::number(MaxSent));
    StripWidthChanged |=
        SetStripLabel(TotS, QStringLiteral("Total: ") + TotalText(Sample.SentTotal));

    if (Receive1->isChecked())
        PushValue(Series1, RecvNow);
    StripWidthChanged |= SetStripLabel(NowR, QString::number(RecvNow));
    if (RecvNow > MaxRecv)
        MaxRecv = RecvNow;
    StripWidthChanged |= SetStripLabel(MaxR, QStringLiteral("Max: ") + QString::number(MaxRecv));
    StripWidthChanged |=
        SetStripLabel(TotR, QStringLiteral("Total: ") + TotalText(Sample.RecvTotal));
    if (StripWidthChanged)
        LayOutFiguresStrip();

    if (Series1->Active() || Series2->Active()) {
        const QString speed = QString::number(Sample.ConnectSpeed);
        SetHint(QStringLiteral("Speed: ") + speed);
        SetCaption(QStringLiteral("Kestrava ") + speed);
    } else {
        SetHint(QStringLiteral("CPU Usage"));
        SetCaption(QStringLiteral("CPU Usage"));
    }

    if (CPUUsage1->isChecked())
        PushValue(Series3, Sample.CPUUsage);

    // Thin lines for a small window. Where both tests hold the second wins;
    // exactly 150 high and 300 wide keeps the width it had.
    if (Height() < 150 || Width() < 300)
        SetLineWidth(1);
    if (Height() > 150 || Width() > 300)
        SetLineWidth(2);
}
