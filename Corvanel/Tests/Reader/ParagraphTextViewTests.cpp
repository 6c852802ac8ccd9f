/*
 * Measures paragraphs with ParagraphTextView and checks the answers: the line metrics of a text
 * size, how many layouts a run of measurements costs, and whether a width is the proposed one or
 * the text's own. Each test makes a Gui before it touches the view, then sets size and text and
 * calls measure. The fonts of the machine decide exact sizes, so most expectations compare two
 * results instead of naming a number.
 */
#include "Corvanel/Reader/ParagraphTextView.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvanel {
namespace {

// The views' text needs the fonts of a GUI application: one, offscreen, for each test.
struct Gui {
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives. Both are
    // members declared before the application, so they are destroyed after it.
    int argc = 1;
    char name[16] = "corvanel-tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> application;
    Gui() {
        // Qt picks its platform plugin while the application is constructed, so the variable has
        // to be set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
};

// One format spans the whole text, counted in UTF-16 units as QString::size does. The default
// QColor is invalid and stands for no mark.
AttributedParagraph plain(const QString& text) {
    return AttributedParagraph{text, {{0, static_cast<int>(text.size()), QColor(Qt::black), QColor()}}};
}

TEST(ParagraphTextViewTest, LineMetricsOfATextSize) {
    Gui gui;
    const ParagraphTextView::Lines lines = ParagraphTextView::Lines::forTextSize(14);
    EXPECT_GE(lines.extra, 0);
    EXPECT_DOUBLE_EQ(lines.spacing, 5.88 + lines.extra);
    EXPECT_GT(lines.baseline, 0);
    EXPECT_LT(lines.baseline, 14 * 1.5);
    EXPECT_EQ(ParagraphTextView::Lines::forTextSize(14), lines) << "the same size gives the same metrics";
    EXPECT_GT(ParagraphTextView::Lines::forTextSize(20).baseline, lines.baseline);
}

TEST(ParagraphTextViewTest, MeasuresOncePerWidth) {
    Gui gui;
    ParagraphTextView view;
    view.setTextSize(14);
    view.setText(plain("A paragraph long enough to wrap onto a second line at a narrow width, and a third."));
    // Read after setText, so layouts made up to here do not matter: the checks below count from
    // this value.
    const int before = view.measuringLayouts();
    const QSizeF narrow = view.measure(200);
    EXPECT_EQ(view.measure(200), narrow);
    EXPECT_EQ(view.measuringLayouts(), before + 1) << "the same width is laid out once";
    const QSizeF wide = view.measure(2000);
    EXPECT_EQ(view.measuringLayouts(), before + 2) << "another width is laid out again";
    EXPECT_GT(narrow.height(), wide.height());
    view.setText(plain("Another text."));
    view.measure(2000);
    EXPECT_EQ(view.measuringLayouts(), before + 4) << "a new text is laid out again (once for the row's width too)";
    // Colours alone change nothing to measure.
    const int settled = view.measuringLayouts();
    // 13 is the length of "Another text.", so text and range stay as they were and the colours are
    // the one difference.
    view.setText(AttributedParagraph{"Another text.", {{0, 13, QColor(Qt::red), QColor(Qt::yellow)}}});
    view.measure(2000);
    EXPECT_EQ(view.measuringLayouts(), settled);
}

TEST(ParagraphTextViewTest, WidthHugsTheTextOnlyWhenAsked) {
    Gui gui;
    const double unbounded = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        bool hugs;
        double proposed;
        bool proposedWidth; // the answer is the proposed width itself
    } cases[] = {
        {"not hugging takes the whole width", false, 400, true},
        {"hugging takes the text's width", true, 400, false},
        {"no proposal takes the text's width, hugging or not", false, unbounded, false},
        {"no proposal, hugging", true, unbounded, false},
    };
    for (const Case& c : cases) {
        ParagraphTextView view;
        view.setTextSize(14);
        view.setHugsText(c.hugs);
        view.setText(plain("Sounds good."));
        const QSizeF size = view.measure(c.proposed);
        if (c.proposedWidth) {
            EXPECT_EQ(size.width(), c.proposed) << c.name;
        } else {
            // 400 also bounds the cases without a proposal, where there is no finite width to
            // compare with.
            EXPECT_LT(size.width(), 400) << c.name;
            EXPECT_EQ(size.width(), std::ceil(size.width())) << c.name << ": rounded up";
        }
        EXPECT_GT(size.height(), 0) << c.name;
    }
}

} // namespace
} // namespace corvanel
