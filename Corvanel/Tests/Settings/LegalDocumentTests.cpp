/*
 * Follows a legal text from its file to the screen: MarkdownBlock::parse cuts it into numbered
 * blocks, MarkdownBlockModel turns these into rows, and AboutSettings loads a document either into
 * that model or into a plain text. Parsing is compared block by block, with number, kind and text
 * together. A helper also passes single blocks through inlineOnly and Qt's own Markdown reader, to
 * see that block syntax is shown as written. The model's signals are counted, as it must change
 * rows singly and without a reset.
 */
#include "Corvanel/Settings/AboutSettings.h"
#include "Corvanel/Settings/LegalDocument.h"
#include "Corvanel/Settings/MarkdownBlock.h"
#include "Corvanel/Settings/MarkdownBlockModel.h"

#include "Corvanel/Tests/QtTestApplication.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <fstream>

namespace corvanel {
namespace {

using Kind = MarkdownBlock::Kind;

TEST(MarkdownBlock, SplitsADocumentIntoTitledHeadedAndPlainBlocks) {
    struct Case {
        const char* name;
        // A chunk ends at two line feeds in a row, and its number counts the empty chunks too:
        // with chunk 1 empty, the numbers run 0, 2, 3. CR LF line ends never put two line feeds
        // side by side, so such a text stays one chunk. In a paragraph each CR and each LF becomes
        // a space, so two CR LF pairs between a and b give four; a title keeps them.
        std::string text;
        std::vector<MarkdownBlock> blocks;
    } cases[] = {
        {"an empty file", "", {}},
        {"only blank lines and spaces", "\n\n \n\n\t", {}},
        {"an empty chunk is skipped, its number not reused",
         "# Title\n\n\n\n## Heading\n\nSome text",
         {{0, Kind::title, "Title"}, {2, Kind::heading, "Heading"}, {3, Kind::paragraph, "Some text"}}},
        {"three line feeds: the extra one is trimmed from the second chunk", "One\n\n\nTwo",
         {{0, Kind::paragraph, "One"}, {1, Kind::paragraph, "Two"}}},
        {"a heading line under a title in one chunk stays in the title", "# Title\n## Not a heading",
         {{0, Kind::title, "Title\n## Not a heading"}}},
        {"a paragraph's lines are joined with a space", "first line\nsecond line",
         {{0, Kind::paragraph, "first line second line"}}},
        {"a carriage return and line feed inside a paragraph give two spaces", "first\r\nsecond",
         {{0, Kind::paragraph, "first  second"}}},
        {"only CR LF line ends: one chunk", "# Title\r\n\r\nText\r\n\r\nMore",
         {{0, Kind::title, "Title\r\n\r\nText\r\n\r\nMore"}}},
        {"only CR LF line ends, no title: one paragraph", "a\r\n\r\nb", {{0, Kind::paragraph, "a    b"}}},
        {"a number sign with no space", "#hashtag", {{0, Kind::paragraph, "#hashtag"}}},
        {"three number signs", "### Deep", {{0, Kind::paragraph, "### Deep"}}},
        {"Unicode line and paragraph separators and blanks",
         "\u00A0\u3000one\u2028two\u2029three\u0085four\u00A0",
         {{0, Kind::paragraph, "one two three four"}}},
        {"inline Markdown is kept", "A *soft* and **strong** `code` [link](https://example.org)",
         {{0, Kind::paragraph, "A *soft* and **strong** `code` [link](https://example.org)"}}},
        {"bytes that are not UTF-8 are kept", "\xff\xfe text \xc3", {{0, Kind::paragraph, "\xff\xfe text \xc3"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkdownBlock::parse(c.text), c.blocks) << c.name;
}

// What Qt's Markdown reader makes of a block: its text, a line per line it shows, and whether any part
// was read as a block of its own kind (heading, list, quote, code, rule).
struct Read {
    std::string text;
    bool structured = false;
};

Read readByQt(const std::string& markdown) {
    QTextDocument document;
    // Goes through inlineOnly first, as that is what keeps Qt from reading a leading "# " or "1. "
    // as structure.
    document.setMarkdown(QString::fromStdString(MarkdownBlock::inlineOnly(markdown)));
    Read read;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // Kept once true, so a single structured block marks the whole text. hasProperty asks
        // whether a property is set at all, whatever its value.
        read.structured = read.structured || format.headingLevel() > 0 || block.textList() != nullptr ||
                          format.hasProperty(QTextFormat::BlockQuoteLevel) ||
                          format.hasProperty(QTextFormat::BlockCodeFence) ||
                          format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
        read.text += (block == document.begin() ? "" : "\n") + block.text().toStdString();
    }
    return read;
}

TEST(MarkdownBlock, OnlyInlineSyntaxIsReadByQt) {
    // A block marker must stay visible, while emphasis and link syntax is used up and leaves its
    // words. Title over === would be a heading in plain Markdown, and two leading blanks come out
    // as no-break spaces.
    struct Case {
        const char* markdown;
        const char* shown;
    } cases[] = {
        {"### Deep", "### Deep"},
        {"# Not a title", "# Not a title"},
        {"1. Not a list", "1. Not a list"},
        {"- Not a list", "- Not a list"},
        {"> Not a quote", "> Not a quote"},
        {"```", "```"},
        {"---", "---"},
        {"Title\n===", "Title\n==="},
        {"Title\n## and a line", "Title\n## and a line"},
        {"  two blanks first", "\u00A0\u00A0two blanks first"},
        {"*soft* and **strong**", "soft and strong"},
        {"[a link](https://example.org)", "a link"},
        {"<https://example.org>", "https://example.org"},
        {"ends in a backslash \\\nnext", "ends in a backslash \\\nnext"},
    };
    test::QtTestApplication app;
    for (const auto& c : cases) {
        const Read read = readByQt(c.markdown);
        EXPECT_EQ(read.text, c.shown) << c.markdown;
        EXPECT_FALSE(read.structured) << c.markdown;
    }
}

TEST(MarkdownBlockModel, ANewDocumentChangesOnlyTheRowsThatDiffer) {
    test::QtTestApplication app;
    MarkdownBlockModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.setBlocks(MarkdownBlock::parse("# Title\n\n\n\n## Heading\n\nSome *text*"));
    ASSERT_EQ(model.rowCount(), 3);
    // One signal per row, not one for the range of three.
    EXPECT_EQ(inserted.count(), 3);
    const QModelIndex heading = model.index(1);
    // The id is the chunk's number, not the row: chunk 1 was empty, so row 1 has id 2.
    EXPECT_EQ(heading.data(MarkdownBlockModel::BlockIdRole).toInt(), 2);
    EXPECT_EQ(heading.data(MarkdownBlockModel::KindRole).toString(), "heading");
    EXPECT_EQ(model.index(2).data(MarkdownBlockModel::MarkdownRole).toString(), "Some *text*");
    EXPECT_EQ(model.index(0).data(MarkdownBlockModel::TextRole).toString(), "Title");
    EXPECT_EQ(model.roleNames().value(MarkdownBlockModel::TextRole), "text");

    // Block 0 changes, block 2 goes, block 1 comes, block 3 stays.
    inserted.clear();
    // The extra blank lines make chunk 2 empty, so the last text keeps number 3 and matches the
    // block already there.
    model.setBlocks(MarkdownBlock::parse("# New title\n\nInserted\n\n\n\nSome *text*"));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.index(1).data(MarkdownBlockModel::MarkdownRole).toString(), "Inserted");

    // The same document again changes nothing; an empty one removes every row.
    changed.clear();
    inserted.clear();
    removed.clear();
    model.setBlocks(MarkdownBlock::parse("# New title\n\nInserted\n\n\n\nSome *text*"));
    EXPECT_EQ(changed.count() + inserted.count() + removed.count(), 0);
    model.setBlocks({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(removed.count(), 3);
    // Counts from the start of the test, as this spy isn't cleared: even emptying the model goes
    // row by row.
    EXPECT_EQ(reset.count(), 0);
}

TEST(AboutSettings, TheVersionShowsADashForWhatTheBuildLeftUnset) {
    // Each part is replaced on its own by an en dash, and the parentheses stay.
    EXPECT_EQ(AboutSettings::versionText({"1.4.2", "318"}), "Version 1.4.2 (318)");
    EXPECT_EQ(AboutSettings::versionText({"1.4.2", ""}), "Version 1.4.2 (\u2013)");
    EXPECT_EQ(AboutSettings::versionText({"", ""}), "Version \u2013 (\u2013)");
}

TEST(AboutSettings, OpensTheApplicationsOwnDocuments) {
    test::QtTestApplication app;
    AboutSettings about(false);
    QSignalSpy changes(&about, &AboutSettings::documentChanged);
    about.setDocumentText("privacy");
    EXPECT_EQ(about.documentTitle(), "Privacy Policy");
    // Stops here when too few blocks were read, since front() below needs one; the exact count is
    // left to the document's text.
    ASSERT_GT(about.blocks()->rowCount(), 2);
    EXPECT_EQ(about.blocks()->blocks().front().kind, Kind::title);
    // A document fills either the blocks or the plain text, and opening the other kind empties the
    // first.
    EXPECT_EQ(about.noticesText(), "");

    about.setDocumentText("notices");
    EXPECT_EQ(about.documentTitle(), "Third-Party Notices");
    EXPECT_EQ(about.blocks()->rowCount(), 0);
    EXPECT_TRUE(about.noticesText().contains("GNU General Public License"));
    EXPECT_TRUE(about.noticesText().contains("Qt 6"));

    // A word that names no document closes the sheet.
    about.setDocumentText("licence");
    EXPECT_EQ(about.document(), std::nullopt);
    // One change for each of the three calls, the closing one included.
    EXPECT_EQ(changes.count(), 3);
}

TEST(AboutSettings, AMissingOrBrokenDocumentSaysSo) {
    test::QtTestApplication app;
    test::TemporaryFolder folder;
    // A lone 0xE9 byte before a line feed isn't valid UTF-8, so this file exists but is broken as
    // text. The stream is a temporary, closed at the end of the statement, before the file is
    // read.
    std::ofstream(folder.path() / "ThirdPartyNotices.txt") << "caf\xe9\n";
    const QString place = QString::fromStdString(folder.path().string());
    EXPECT_EQ(legalDocumentText(LegalDocument::privacy, place), "This document is missing from the app bundle.");
    // Unlike the privacy policy, this file is there; broken text gets the same message as a
    // missing file.
    EXPECT_EQ(legalDocumentText(LegalDocument::notices, place), "This document is missing from the app bundle.");

    AboutSettings about(false, {}, place);
    about.setDocument(LegalDocument::privacy);
    ASSERT_EQ(about.blocks()->rowCount(), 1);
    // The message takes the document's usual way: a single paragraph block here, plain text for
    // the notices.
    EXPECT_EQ(about.blocks()->blocks()[0], (MarkdownBlock{0, Kind::paragraph, "This document is missing from the app bundle."}));
    about.setDocument(LegalDocument::notices);
    EXPECT_EQ(about.noticesText(), "This document is missing from the app bundle.");

    // Read again at every opening: a file put there meanwhile is shown.
    std::ofstream(folder.path() / "PRIVACY.md") << "# Ours\n\nText";
    about.setDocument(LegalDocument::privacy);
    EXPECT_EQ(about.blocks()->rowCount(), 2);
}

} // namespace
} // namespace corvanel
