#pragma once

#include <QWidget>

// The main window (skeleton; filled in as the window takes shape).
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
};
