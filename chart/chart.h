#pragma once

#include "chart/columnfill.h"
#include "chart/fastlineseries.h"
#include "chart/valueformat.h"
#include "platform/colors.h"

#include <QFontMetrics>
#include <QHash>
#include <QLine>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <vector>

class QPainter;

struct TChartAxis {
    bool Automatic = false;        // both ends from the data
    bool AutomaticMaximum = true;  // the largest value of the active series
    bool AutomaticMinimum = false; // the smallest value of the active series
    double Minimum = 0;
    double Maximum = 0;
    bool Visible = true;
};

// A line chart in the manner of the classic chart components: a panel in the
// chart colour with a thin frame, an optional legend of last values, a left
// axis with labels and a bottom axis without, dotted grids, optional 3D depth
// with walls, and its line series painted in list order. Points are never
// clipped to the plot area.
class TChart : public QWidget {
    Q_OBJECT
public:
    explicit TChart(QWidget* parent = nullptr);
    ~TChart() override;

    TColor Color() const { return color_; }
    void SetColor(TColor color);
    bool AxisVisible() const { return axisVisible_; }
    void SetAxisVisible(bool visible);
    bool View3D() const { return view3D_; }
    void SetView3D(bool on);
    bool LegendVisible() const { return legendVisible_; }
    void SetLegendVisible(bool visible);
    // After changing an axis, call Invalidate().
    TChartAxis& LeftAxis() { return leftAxis_; }
    TChartAxis& BottomAxis() { return bottomAxis_; }
    const QList<TFastLineSeries*>& SeriesList() const { return series_; }

    // Schedules a repaint of the whole chart; never paints synchronously.
    void Invalidate();

    // The ranges the axes span with the current data and settings.
    double LeftAxisMinimumShown() const;
    double LeftAxisMaximumShown() const;
    double BottomAxisMinimumShown() const;
    double BottomAxisMaximumShown() const;
    // The rectangle the values map onto (in 3D, the front plane), and the
    // pixel row or column of a value on it, as the next repaint draws them.
    QRect PlotRect() const;
    int CalcYPosValue(double value) const;
    int CalcXPosValue(double value) const;

    // With decimation on (the default) a series with more points than the
    // plot has pixel columns is drawn from per-column extremes; off draws every
    // point, which looks the same and costs O(points).
    bool Decimation() const { return decimation_; }
    void SetDecimation(bool on);

    // The part of the chart that the changes since the last call will
    // repaint, as passed to update(): everything after a setting changed or
    // the scale moved, otherwise only the bands the lines covered before and
    // cover now and, if its text changed, the legend. The event loop calls it
    // once per batch of changes; tests call it to drive partial repaints.
    QRegion FlushChanges();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TFastLineSeries;
    template <class T> void Assign(T& field, const T& value);
    void AddSeries(TFastLineSeries* s);
    void RemoveSeries(TFastLineSeries* s);
    // The points of a series changed: only the lines and the legend move.
    void DataChanged();
    void ScheduleFlush();

    struct Range {
        double min = 0;
        double max = 0;
        bool Empty() const { return !(max > min); }
        bool operator==(const Range&) const = default;
    };
    struct Layout {
        QRect inner;   // inside the frame
        QRect plot;    // the plot area, depth included
        QRect front;   // what values map onto
        int slotX = 0; // one series' depth
        int slotY = 0;
        int depthX = 0; // all series' depth
        int depthY = 0;
        int activeCount = 0;
        bool leftAxis = false;
        bool bottomAxis = false;
        int leftAxisX = 0;   // column of the left axis line
        int bottomAxisY = 0; // row of the bottom axis line
        Range y;
        Range x;
        bool operator==(const Layout&) const = default;
    };
    // What one series puts on screen, in widget pixels: a polyline through
    // `points` with a pen `width` wide, or (more points than columns) the
    // filled `rects`.
    struct Shape {
        TColor color = 0;
        int width = 0;
        bool columns = false;
        std::vector<QPoint> points;
        std::vector<QRect> rects;
    };
    // What a partial repaint has to know of a picture: what each line drew
    // and what the legend said.
    struct Shown {
        Layout layout;
        std::vector<Shape> shapes; // the active series, in list order
        QRect legend;              // box and shadow
        QStringList legendTexts;
    };
    // Cells of the widget that a change touches, as whole cells; turned into
    // the region that is repainted.
    class DirtyCells {
    public:
        explicit DirtyCells(QSize size);
        void Mark(const QRect& r);
        // Everything a segment of a pen `reach` pixels wide around its path
        // can colour, in pieces no longer than a cell.
        void MarkSegment(QPoint a, QPoint b, int reach);
        void MarkShape(const Shape& s);
        QRegion Region() const;

    private:
        QSize size_;
        int columns_ = 0;
        int rows_ = 0;
        std::vector<unsigned char> cells_;
    };
    Layout ComputeLayout() const;
    static Range Sane(Range r);
    Range LeftRange() const;
    Range BottomRange() const;
    static int MapY(const Layout& l, double value);
    static int MapX(const Layout& l, double value);
    QColor Resolve(TColor color) const;

    Shown ComputeShown() const;
    QStringList LegendTexts() const;
    int Advance(const QString& text) const; // horizontalAdvance, remembered
    QRect LegendBox(const Layout& l, const QStringList& texts, int* widest = nullptr) const;

    void drawBackground(QPainter& p, const Layout& l);
    void drawLegend(QPainter& p, const Layout& l, const QRegion& dirty);
    void drawWalls(QPainter& p, const Layout& l);
    void drawLeftAxis(QPainter& p, const Layout& l, const QRegion& dirty);
    void drawBottomAxis(QPainter& p, const Layout& l);
    void drawSeries(QPainter& p, const Layout& l);
    void MakeShape(const Layout& l, TFastLineSeries& s, int depth, Shape& out) const;
    void drawShape(QPainter& p, const Shape& s);

    TColor color_ = clBtnFace;
    bool axisVisible_ = true;
    bool view3D_ = true;
    bool legendVisible_ = true;
    bool decimation_ = true;
    TChartAxis leftAxis_;
    TChartAxis bottomAxis_;
    QList<TFastLineSeries*> series_;
    // What the window shows once the pending repaints are done.
    Shown shown_;
    bool fullPending_ = true;
    bool pointsPending_ = false;
    bool flushPosted_ = false;
    mutable QFontMetrics advanceMetrics_{QFont()};
    mutable QHash<QString, int> advances_;
    // Scratch space reused by every repaint.
    mutable std::vector<TFastLineSeries::BucketPoints> buckets_;
    Shape shape_;
    std::vector<QLine> lines_;
    std::vector<QRect> rowRects_;
    ColumnRuns columnRuns_;
};
