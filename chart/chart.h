#pragma once

#include "chart/fastlineseries.h"
#include "paint/directpaint.h"
#include "platform/colors.h"

#include <QList>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

struct TChartAxis {
    bool Automatic = false;        // both ends from the data
    bool AutomaticMaximum = true;  // the largest value of the active series
    bool AutomaticMinimum = false; // the smallest value of the active series
    double Minimum = 0;
    double Maximum = 0;
    bool Visible = true;
    // Format mask of the labels, as a series' value format.
    QString LabelFormat = QStringLiteral("0");
    bool operator==(const TChartAxis&) const = default;
};

// A line chart in the manner of the classic chart components: a panel in the
// chart colour with a thin frame, an optional legend of last values, a left
// axis with labels and a bottom axis without, dotted grids, optional 3D depth
// with walls, and its line series painted in list order. Points are never
// clipped to the plot area.
//
// Every setter repaints what its change touches, later in the event loop,
// and nothing when the value stays the same.
class TChart : public QWidget, public TDirectPaintable {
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
    TColor WallColor() const { return wallColor_; }
    void SetWallColor(TColor color);
    bool LegendVisible() const { return legendVisible_; }
    void SetLegendVisible(bool visible);
    // Length of a legend row's line: this percentage of the widest row's
    // text, plus 10 pixels.
    int LegendSymbolPercent() const { return legendSymbolPercent_; }
    void SetLegendSymbolPercent(int percent);
    const TChartAxis& LeftAxis() const { return leftAxis_; }
    void SetLeftAxis(const TChartAxis& axis);
    const TChartAxis& BottomAxis() const { return bottomAxis_; }
    void SetBottomAxis(const TChartAxis& axis);
    const QList<TFastLineSeries*>& SeriesList() const { return series_; }
    // The last value of each active series with points, in list order, as
    // the legend writes it: "Send 5000, Recv 1200, CPU 14".
    QString LastValuesText() const;

    // The ranges the axes span with the current data and settings.
    double LeftAxisMinimumShown() const;
    double LeftAxisMaximumShown() const;
    double BottomAxisMaximumShown() const;
    // The rectangle the values map onto (in 3D, the front plane), as the
    // next repaint draws it.
    QRect PlotRect() const;

    // With decimation on (the default) a series with more points than the
    // plot has pixel columns is drawn from per-column extremes, pixel for
    // pixel as every point drawn; off draws every point, at O(points).
    bool Decimation() const { return decimation_; }
    void SetDecimation(bool on);

    // The part of the chart that the changes since the last call will
    // repaint, as asked of the window's TDirectPaint: everything after a
    // setting changed or the scale moved; after a push into every line, the
    // pixels already drawn moved left as far as the lines moved, and only
    // the lines' ends, what stays put where they pass and, if its text
    // changed, the legend. It is called once per batch of changes, from a
    // posted event or at the end of the window's TDirectPaint::Batch; tests
    // call it to drive partial repaints.
    QRegion FlushChanges();

    // The flush's paint of what it has worked out.
    void PaintDirect(QPainter& p, const QRegion& region) override;
    void AskForChanges() override;
    QRegion RegionToPaint(const QRegion& wanted) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The chart draws no focus: taking or losing it repaints nothing. Taking
    // it refreshes what assistive tools keep of its description.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TFastLineSeries;
    // Defined in chart_parts.h.
    struct Range;
    struct Layout;
    struct Shape;
    struct PointX;
    struct Legend;
    struct Picture;
    struct View;

    template <class T> void Assign(T& field, const T& value);
    void AddSeries(TFastLineSeries* s);
    void RemoveSeries(TFastLineSeries* s);
    // A setting changed: the whole chart is repainted.
    void Invalidate();
    // The points of a series changed: only the lines and the legend move.
    void DataChanged();
    void ScheduleFlush();

    // Layout and axes (chart_layout.cpp).
    Layout ComputeLayout() const;
    Range LeftRange() const;
    Range BottomRange() const;
    int Advance(const QString& text) const; // horizontalAdvance, remembered
    QColor Resolve(TColor color) const;
    // Everything a picture shows, worked out once per change (chart_layout.cpp).
    // Shapes drawn in columns take the columns of `before` that their
    // points have not changed.
    Picture ComputePicture(const Picture* before = nullptr) const;
    const Picture& PendingPicture();
    Legend ComputeLegend(const Layout& l) const;
    // What of the legend a change between two pictures repaints.
    static QRegion ChangedLegend(const Legend& was, const Legend& is);
    void MakeShape(const Layout& l, const TFastLineSeries& s, std::int64_t lead, int depth,
                   const Shape* before, Shape& out) const;
    void MakeColumnShape(const Layout& l, const TFastLineSeries& s, const PointX& xOf, int ox,
                         int oy, const Shape* before, Shape& out) const;
    static void TakeColumns(const Shape& was, int from, int to, int by, Shape& out);

    // Whether the points changed without changing a pixel: every line level
    // at the value and between the columns it was shown at, which costs a
    // look at each series' extremes rather than a new picture.
    bool LooksTheSame() const;
    // What the new picture needs repainted after the pixels of `source` are
    // moved left by `shift` whole pixels (0: none are moved), where it is
    // the old one moved so but near the ends of its lines and where
    // something that stays put lies under or over them; nothing where the
    // whole chart is to be repainted.
    std::optional<QRegion> ScrolledRegion(const Picture& was, const Picture& is, int& shift,
                                          QRegion& source) const;
    // Where the pieces of `s` that can colour a pixel of `r` can colour:
    // the union of their boxes, or with `any` the first one's.
    static QRect Reach(const Shape& s, const QRect& r, bool any);
    // Where the pieces of `s` can colour, in a few rectangles.
    static QRegion LinePixels(const Shape& s);
    // The sample number of the newest point of all active series.
    std::int64_t LeadSample() const;
    // The values of an axis's labelled marks, and their step.
    std::vector<double> LeftMarks(const Layout& l, double& step) const;
    std::vector<double> BottomMarks(const Layout& l, double& step) const;
    // Moves the pixels of `source` `dx` across, on screen or in the window's
    // image; false where not all of them could be.
    bool MoveDrawn(const QRegion& source, int dx);

    // Painting (chart_paint.cpp). Paints `dirty`, to which the painter is
    // clipped, for a paint event and for the flush alike.
    void Paint(QPainter& p, const QRegion& dirty);
    void DrawBackground(QPainter& p);
    void DrawLegend(QPainter& p, const Legend& legend, const QRegion& dirty);
    // Only what `within` shows of the text is wanted.
    void DrawLegendText(QPainter& p, QPoint topLeft, const Legend& legend, std::size_t row,
                        const QRect& within);
    void DrawWalls(QPainter& p, const Layout& l);
    void DrawLeftAxis(QPainter& p, const Layout& l, const QRegion& dirty);
    void DrawBottomAxis(QPainter& p, const Layout& l);
    void DrawShape(QPainter& p, const Shape& s, const QRegion& dirty);

    TColor color_ = clBtnFace;
    bool axisVisible_ = true;
    bool view3D_ = true;
    TColor wallColor_ = clWhite;
    bool legendVisible_ = true;
    int legendSymbolPercent_ = 20;
    bool decimation_ = true;
    TChartAxis leftAxis_;
    TChartAxis bottomAxis_;
    QList<TFastLineSeries*> series_;
    bool fullPending_ = true;
    bool pointsPending_ = false;
    bool flushPosted_ = false;
    // True while the flush paints what it has just worked out.
    bool flushPainting_ = false;
    // A repaint asked for and not yet painted: the backing store does not
    // hold the shown picture there yet, so nothing may be moved.
    bool repaintAsked_ = false;
    // Pictures, remembered text widths and scratch space.
    std::unique_ptr<View> view_;
};
