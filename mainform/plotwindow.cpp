#include "chart/chart.h"
#include "chart/fastlineseries.h"
#include "mainform/mainform.h"

void TForm1::ResetPlot() {
    Series2->Clear();
    Series1->Clear();
    Series3->Clear();
    if (PlotSeconds < 5)
        PlotSeconds = 5;
    if (PlotSeconds > kMaxPlotSeconds)
        PlotSeconds = kMaxPlotSeconds;
    for (TFastLineSeries* series : {Series2, Series1, Series3})
        series->Reserve(PlotSeconds);
    for (std::int32_t i = 0; i < PlotSeconds; ++i) {
        Series2->Add(0);
        Series1->Add(0);
        Series3->Add(0);
    }
    ApplyAxisScale();
}

void TForm1::PushValue(TFastLineSeries* Series, std::int32_t Value) {
    // X values are the points' indices, so dropping the first point
    // renumbers the rest for free.
    Series->Delete(0);
    Series->Add(Value);
}

void TForm1::ApplyAxisScale() {
    TChartAxis axis = Chart2->LeftAxis();
    if (Series1->Active() || Series2->Active()) {
        axis.AutomaticMaximum = true;
    } else {
        // Only the processor usage is drawn: keep its percent scale.
        axis.AutomaticMaximum = false;
        axis.Maximum = 100;
    }
    Chart2->SetLeftAxis(axis);
}

void TForm1::SetLineWidth(int Width) {
    Series1->SetLinePenWidth(Width);
    Series2->SetLinePenWidth(Width);
    Series3->SetLinePenWidth(Width);
}
