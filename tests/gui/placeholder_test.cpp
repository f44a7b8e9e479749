#include "mainform/mainform.h"

#include <gtest/gtest.h>

TEST(MainForm, Constructs) {
    TForm1 form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kestrava"));
}
