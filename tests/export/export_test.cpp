// The export of one favourite into select.tmp, and the cancel, on the real window offscreen
// over catalogues made by the writer.
#include <QGuiApplication>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "catalogue/catalogue_error.h"
#include "tests/export/poste.h"

namespace orbelind::testing {
namespace {

using namespace window::controls;

// One code in case variants and with every kind of line, its neighbours in the index, and an
// accented title, stored in an order of their own.
Rows mixedCatalogue() {
  return {
      row("Catalogue général", "CG", 1),
      row("Code promo", "B-2", 20),
      row("CODE PROMO", "a1", 5),
      row("code promo", "A", 12),
      row("Code promo", "ab", std::nullopt),
      row("Code PROMO", "AB", std::nullopt),  // "ab" again, letter case aside
      row("Code promo", std::nullopt, 7),
      row("Code promo", std::nullopt, std::nullopt),  // no line
      row("Code promo", "B-2", 20),                   // the same line twice
      row("Code promo", "A", 1),                      // begins a line collected earlier
      row("Code promo", "", std::nullopt),
      row("Code promotion", "X", 1),
      row("Code promo été", "PR-É1", 101),
      row("Code promo ete", "NO", 1),
      row("CODE PROMO ÉTÉ", "pr-é2", 3),
      row("Codes barres", "CB", 7),
      row(std::nullopt, "N", 3),
      // Lines the collation alone calls equal, in pairs: each pair but the last is two lines,
      // in the order of their bytes.
      row("Code voisins", "A²", 5),
      row("Code voisins", "A2", 5),
      row("Code voisins", "X\u00ADY", 6),  // a soft hyphen as its dash
      row("Code voisins", "XY", 6),
      row("Code voisins", "Code™", 1),
      row("Code voisins", "CodeTM", 1),
      row("Code voisins", "ªb", std::nullopt),
      row("Code voisins", "ab", std::nullopt),
      row("Code voisins", "a", 1),
      row("Code voisins", "A", 1),
  };
}

// The bytes the host reads after exporting `favourite` from the start, as a fresh run does.
std::optional<std::string> exportOf(Poste& poste, const std::string& favourite) {
  poste.favourites({favourite});
  poste.start();
  if (QTest::currentTestFailed()) return std::nullopt;
  Poste::doubleClickFavourite(0);
  if (poste.toolkit.exitStatus() != std::optional<int>(0)) return std::nullopt;
  return readFile(poste.selection());
}

// The names in a folder.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The pages of type "data" of a Jet 3 file, in file order.
std::vector<std::size_t> dataPages(const std::string& bytes) {
  constexpr std::size_t kPageSize = 2048;
  std::vector<std::size_t> pages;
  for (std::size_t page = 1; (page + 1) * kPageSize <= bytes.size(); ++page) {
    if (bytes[page * kPageSize] == 0x01) pages.push_back(page);
  }
  return pages;
}

}  // namespace

class ExportTest : public QObject {
  Q_OBJECT

 private slots:
  void exportedFile_data() {
    QTest::addColumn<QString>("favourite");
    QTest::addColumn<QByteArray>("bytes");
    // Sorted letter case aside; "ab" and "AB" one line, the first met; "A1" and "A12" both; a
    // null field empty, both null no line; an empty line kept.
    const QByteArray promo("\r\n\r\n\r\n7\r\nA1\r\nA12\r\na15\r\nab\r\nB-220\r\n");
    QTest::newRow("as stored") << "Code promo" << promo;
    QTest::newRow("another case gathers every case variant") << "code PROMO" << promo;
    QTest::newRow("accented, found from its upper case") << "CODE PROMO ÉTÉ"
                                                         << QByteArray(
                                                                "\r\n\r\nPR-\xC9"
                                                                "1101\r\npr-\xE9"
                                                                "23\r\n");
    QTest::newRow("accents make another title")
        << "code promo ete" << QByteArray("\r\n\r\nNO1\r\n");
    QTest::newRow("a title that begins with another")
        << "Code promotion" << QByteArray("\r\n\r\nX1\r\n");
    QTest::newRow("no longer in the catalogue, seek lands on another title")
        << "Code retiré du catalogue" << QByteArray("\r\n\r\n");
    QTest::newRow("only the same upper-cased line is a repeat") << "Code voisins"
                                                                << QByteArray(
                                                                       "\r\n\r\na1\r\nA25\r\nA\xB2"
                                                                       "5\r\nab\r\n\xAA"
                                                                       "b\r\nCodeTM1\r\n"
                                                                       "Code\x99"
                                                                       "1\r\nXY6\r\nX\xADY6\r\n");
    QTest::newRow("the beginning of a title only") << "Code" << QByteArray("\r\n\r\n");
    QTest::newRow("beyond the last title") << "Zone de code" << QByteArray("\r\n\r\n");
  }
  void exportedFile() {
    QFETCH(QString, favourite);
    QFETCH(QByteArray, bytes);
    Poste poste;
    (void)poste.catalogue(mixedCatalogue());
    const auto exported = exportOf(poste, favourite.toStdString());
    QVERIFY(exported);
    QCOMPARE(QByteArray::fromStdString(*exported), bytes);
  }

  void exportEndsTheProgramWithTheCatalogueClosed() {
    Poste poste;
    (void)poste.catalogue(mixedCatalogue());
    writeFile(poste.selection(), "\r\n\r\nfrom an earlier export\r\n");
    QVERIFY(exportOf(poste, "Codes barres") == std::optional<std::string>("\r\n\r\nCB7\r\n"));
    QVERIFY(!Sandbox::window()->isVisible());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    // Nothing beside the file: its temporary file was renamed, not left.
    QCOMPARE(namesIn(poste.dir / "tmp"), std::vector<std::string>{"select.tmp"});
    bool closed = false;
    try {
      (void)poste.module.basecodes().database();
    } catch (const catalogue::CatalogueError&) {
      closed = true;
    }
    QVERIFY(closed);
  }

  // Beyond 32767 lines, over many index and data pages, in a row order of its own.
  void everyLineOfALargeCode() {
    constexpr int kLines = 40000;
    std::vector<int> order(kLines);
    for (int i = 0; i < kLines; ++i)
      order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    // Letter case alternates, so only a sort that ignores it keeps the numbers in order.
    auto reference = [](int i) {
      char text[16];
      std::snprintf(text, sizeof text, "%c%05d-", i % 2 == 0 ? 'r' : 'R', i);
      return std::string(text);
    };
    Rows rows{row("Code gras", "avant", 1)};
    for (std::size_t i = 0; i < order.size(); ++i) {
      rows.push_back(row(i % 3 == 0 ? "CODE GROS" : "Code gros", reference(order[i]), order[i]));
      if (i % 1000 == 0) rows.push_back(row("Code grossiste", "apres", 2));
      if (i % 5000 == 0) rows.push_back(row("code gros", reference(order[i]), order[i]));
    }
    std::string expected = "\r\n\r\n";
    for (int i = 0; i < kLines; ++i)
      expected += reference(i) + std::to_string(i) + "\r\n";

    Poste poste;
    (void)poste.catalogue(rows);
    const auto exported = exportOf(poste, "Code gros");
    QVERIFY(exported);
    QCOMPARE(exported->size(), expected.size());
    QVERIFY(*exported == expected);
  }

  void doubleClickWithoutCurrentItemDoesNothing() {
    Poste poste;
    (void)poste.catalogue(mixedCatalogue());
    writeFile(poste.selection(), "earlier");
    poste.favourites({"Codes barres"});
    poste.start();
    poste.toolkit.deliver([&poste] { poste.orbelind.doubleClick(kListedescodes); });
    QVERIFY(!poste.toolkit.exitStatus());
    QVERIFY(Sandbox::window()->isVisible());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QCOMPARE(readFile(poste.selection()), std::string("earlier"));
  }

  // The temporary folder lies under a regular file: no one, root included, can write there.
  void unwritableFolderShowsTheErrorAndLeavesNoFile() {
    Poste poste;
    (void)poste.catalogue(mixedCatalogue());
    writeFile(poste.dir / "fichier", "a file, not a folder");
    poste.program.setTemporaryFolder(poste.dir / "fichier/tmp/");
    MessageBoxAnswerer answerer;
    QVERIFY(!exportOf(poste, "Code promo"));
    QCOMPARE(poste.toolkit.exitStatus(), std::optional<int>(platform::ui::kExitUnexpectedFailure));
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
    const QString expected =
        QString::fromStdString("Le fichier de sélection " + (poste.dir / "fichier/tmp/select.tmp") +
                               " n'a pas pu être écrit : ");
    QVERIFY2(answerer.seen[0].text.startsWith(expected), qPrintable(answerer.seen[0].text));
    QVERIFY(!std::filesystem::exists(poste.dir / "fichier/tmp/select.tmp"));
  }

  // A data page damaged halfway through the code's rows: the walk fails after it began, when
  // the earlier file is already gone.
  void failureDuringTheWalkLeavesNoFileAtAll() {
    Poste poste;
    Rows rows;
    for (int i = 0; i < 3000; ++i)
      rows.push_back(row("Code gros", "G" + std::to_string(i), i));
    const std::string path = poste.catalogue(rows);
    std::string bytes = readFile(path);
    const std::vector<std::size_t> pages = dataPages(bytes);
    QVERIFY(pages.size() > 10);
    const std::size_t damaged = pages[pages.size() / 2];
    bytes[damaged * 2048] = 0x07;
    writeFile(path, bytes);
    writeFile(poste.selection(), "\r\n\r\nfrom an earlier export\r\n");

    MessageBoxAnswerer answerer;
    QVERIFY(!exportOf(poste, "Code gros"));
    QCOMPARE(poste.toolkit.exitStatus(), std::optional<int>(platform::ui::kExitUnexpectedFailure));
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
    const QString expected = QString::fromStdString(
        "Le catalogue " + path + " est endommagé (page " + std::to_string(damaged) + ") : ");
    QVERIFY2(answerer.seen[0].text.startsWith(expected), qPrintable(answerer.seen[0].text));
    QVERIFY(namesIn(poste.dir / "tmp").empty());
  }

  void cancel_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("fileThere");
    QTest::newRow("Annuler, with a file") << QString(kCommand1.data()) << true;
    QTest::newRow("Annuler, without") << QString(kCommand1.data()) << false;
    QTest::newRow("its picture, with a file") << QString(kPicture1.data()) << true;
    QTest::newRow("its picture, without") << QString(kPicture1.data()) << false;
  }
  void cancel() {
    QFETCH(QString, control);
    QFETCH(bool, fileThere);
    Poste poste;
    (void)poste.catalogue(mixedCatalogue());
    if (fileThere) writeFile(poste.selection(), "\r\n\r\nCB7\r\n");
    poste.start();
    Poste::click(control.toStdString());
    QCOMPARE(poste.toolkit.exitStatus(), std::optional<int>(0));
    QVERIFY(!Sandbox::window()->isVisible());
    QVERIFY(namesIn(poste.dir / "tmp").empty());
  }

  void closeBoxLeavesTheFile() {
    Poste poste;
    (void)poste.catalogue(mixedCatalogue());
    writeFile(poste.selection(), "\r\n\r\nCB7\r\n");
    poste.start();
    QVERIFY(Sandbox::window()->close());
    QCoreApplication::processEvents();
    QCOMPARE(poste.toolkit.exitStatus(), std::optional<int>(0));
    QCOMPARE(readFile(poste.selection()), std::string("\r\n\r\nCB7\r\n"));
  }
};

}  // namespace orbelind::testing

QTEST_MAIN(orbelind::testing::ExportTest)
#include "export_test.moc"
