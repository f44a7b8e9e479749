#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <vector>

class QEvent;
class QPainter;
class QWidget;
class TScreenCopy;

// What the paint layer did, counted only into a struct a test hands it (see
// tests/support/paint_counters.h); the program hands none.
struct TPaintCounters {
    // Parts painted straight into a window's image, and parts left to Qt's
    // repaint.
    int directParts = 0;
    int repaintedParts = 0;
    // Moves of drawn pixels made on screen, and in the window's image.
    int screenMoves = 0;
    int imageMoves = 0;
    // Texts a figure label left to Qt to shape and draw.
    int textsDrawnByQt = 0;
};

// A widget that can paint part of itself onto any painter, clipped and
// translated to its own coordinates, with the same pixels as its paint
// event gives there: its background and, where it has any, its children.
class TDirectPaintable {
public:
    // Paints `region` (the widget's coordinates; the painter is clipped to
    // it). The painter's font and pen are the widget's font and text colour,
    // as in a paint event.
    virtual void PaintDirect(QPainter& painter, const QRegion& region) = 0;
    // Whether PaintDirect can give this widget's pixels at the moment.
    virtual bool CanPaintDirect() const { return true; }
    // Asks for what changed since it last asked: called at the end of a
    // batch, for a widget that left its changes to it (TDirectPaint::Defer).
    virtual void AskForChanges() {}
    // What to paint to give the pixels of `wanted` as a whole paint gives
    // them: `wanted`, or more where painting that alone would not.
    virtual QRegion RegionToPaint(const QRegion& wanted) const { return wanted; }

protected:
    ~TDirectPaintable() = default;
};

// The parts of a window that change every second, painted straight into the
// window's image and handed to the window system in one go. Qt's own repaint
// of a changed part (an update request, a pass over the window's dirty
// widgets, a paint event and a painter set up for each) cost more than the
// painting itself, a few times a second; here it is one painter per part and
// one flush for all of them, together with any pixels moved (on screen, or
// in the image).
// Where the window cannot take that (not shown, not exposed, being resized,
// a widget that cannot paint itself so), a part is left to Qt's repaint.
class TDirectPaint : public QObject {
    // For findChild, which tells it from the window's other children.
    Q_OBJECT

public:
    // The one of `widget`'s window, made the first time it is asked for.
    static TDirectPaint& For(QWidget* widget);

    // Holds the flush of `widget`'s window while it lives: what is asked
    // for meanwhile is painted and handed over together when the last batch
    // ends, without an event posted for it. A tick is one batch: its few
    // changes, each of which would post an event and wake the program once
    // more, reach the window as one.
    class Batch {
    public:
        explicit Batch(QWidget* widget);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        QPointer<TDirectPaint> paint_;
    };

    // Whether a batch is open: `widget` (a TDirectPaintable) then asks for
    // its changes when it ends, and false tells it to see to them itself.
    bool Defer(QWidget* widget);

    // Asks for `region` of `widget`, which must be a TDirectPaintable, to be
    // painted at the next Flush. Outside a batch, a Flush is posted after
    // the events already waiting, for when nobody flushes sooner.
    void Ask(QWidget* widget, const QRegion& region);
    // Moves the pixels `widget` shows in `source` (its coordinates) `dx`
    // across, for the next Flush, which hands them to the window before what
    // is painted with them. False where they could not all be moved (the
    // window's image refused): the caller then paints the widget whole, over
    // whatever did move.
    //
    // Where the window is wholly on screen they are moved there, in one copy
    // inside the X server; the window's image is left behind, and caught up
    // (`widget` painted again where they went) before anything hands it to
    // the window: when the window is covered or exposed. Elsewhere they are
    // moved in the image, which the flush then hands to the window.
    bool MoveDrawn(QWidget* widget, const QRegion& source, int dx);
    // Paints what was asked for and hands it, and what was moved, to the
    // window.
    void Flush();

    // Counts what it does into `counters` from now on; null stops it.
    void SetTestCounters(TPaintCounters* counters) { counters_ = counters; }
    TPaintCounters* TestCounters() const { return counters_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TDirectPaint(QWidget* window);
    bool WindowTakesDirectPaint() const;
    // Asks for the part of the window's image that lags behind the screen.
    void CatchUpImage();

    struct Part {
        QPointer<QWidget> widget;
        QRegion region;
    };
    std::vector<Part> asked_;
    std::vector<QPointer<QWidget>> deferred_;
    QRegion moved_;
    struct ScreenMove {
        QRegion source; // window coordinates
        QPoint delta;
    };
    std::vector<ScreenMove> pendingScreenMoves_;
    QPointer<TScreenCopy> screen_;
    // Where the image lags behind what the screen shows (window
    // coordinates), and the widget that shows it there.
    QRect behind_;
    QPointer<QWidget> behindWidget_;
    bool catchUpAsked_ = false;
    QPointer<QObject> exposeWatched_;
    int batches_ = 0;
    bool flushPosted_ = false;
    TPaintCounters* counters_ = nullptr;
};
