// The favourites editor on the page "Paramètres": the tree of code titles with its marks, the
// toggles, and the favourites stored on the way back, on the real window offscreen.
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include "catalogue/ouvrirbase.h"
#include "platform/jet/database.h"
#include "tests/export/poste.h"
#include "tests/support/index_pages.h"

namespace orbelind::testing {
namespace {

using namespace window::controls;
namespace keys = startup::keys::orbelinde;

Rows titles() {
  return {
      row("Sans rapport", "S", 1),
      row("CODES BARRES", "CB", 7),
      row("Code promo été", "PR", 1),
      row("Code A", "A", 1),
      row("Code promo", "P", 2),
      row("code a", "a", 2),  // the same title, letter case aside
      row("Le code du fournisseur", "F", 3),
      row("Code B", "B", 4),
  };
}

// The code titles in index order, as the tree shows them.
QStringList tree() {
  return {"Code A",         "Code B",       "Code promo",
          "Code promo été", "CODES BARRES", "Le code du fournisseur"};
}

QStringList nodes(Poste& poste) {
  QStringList out;
  platform::ui::TreeView& tree = poste.orbelind.fenetre().treeView(kListeparam);
  for (std::int32_t i = 1; i <= tree.nodeCount(); ++i)
    out << QString::fromStdString(tree.nodeText(i));
  return out;
}

// The titles marked selected, in tree order.
QStringList marked(Poste& poste) {
  QStringList out;
  platform::ui::TreeView& tree = poste.orbelind.fenetre().treeView(kListeparam);
  for (std::int32_t i = 1; i <= tree.nodeCount(); ++i) {
    if (tree.nodeImage(i) == window::kImageSelectionne) {
      out << QString::fromStdString(tree.nodeText(i));
    }
  }
  return out;
}

QStringList favourites(Poste& poste) {
  QStringList out;
  platform::ui::ListBox& list = poste.orbelind.Listedescodes();
  for (std::int32_t i = 0; i < list.count(); ++i)
    out << QString::fromStdString(list.item(i));
  return out;
}

// What the next run finds in the settings.
QStringList stored(Poste& poste) {
  QStringList out;
  for (const std::string& title : catalogue::favorisenregistres(*poste.store))
    out << QString::fromStdString(title);
  return out;
}

}  // namespace

class EditorTest : public QObject {
  Q_OBJECT

 private slots:
  void roundTrip() {
    Poste poste;
    (void)poste.catalogue(titles());
    // CODE4 lies beyond NB, left from a longer list: it marks nothing.
    poste.favourites({"codes barres", "Code promo été", "Code retiré du catalogue"});
    poste.put(keys::kSection, "CODE4", "Code B");
    poste.start();

    Poste::selectPage(window::kPageParametres);
    QVERIFY(shown(kListeparam));
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QCOMPARE(nodes(poste), tree());
    // Equal titles only: "Code promo", which merely begins a favourite, stays unmarked.
    QCOMPARE(marked(poste), (QStringList{"Code promo été", "CODES BARRES"}));

    Poste::doubleClickNode("Code A");
    Poste::doubleClickNode("CODES BARRES");
    QCOMPARE(marked(poste), (QStringList{"Code A", "Code promo été"}));

    // Back to the list: tree order, the vanished favourite dropped, NB last.
    Poste::selectPage(window::kPageListe);
    QCOMPARE(favourites(poste), (QStringList{"Code A", "Code promo été"}));
    QCOMPARE(poste.orbelinde("NB"), std::string("2"));
    QCOMPARE(poste.orbelinde("CODE1"), std::string("Code A"));
    QCOMPARE(poste.orbelinde("CODE2"), std::string("Code promo été"));
    QCOMPARE(poste.orbelinde("CODE3"), std::string("Code retiré du catalogue"));  // not read
    QCOMPARE(stored(poste), (QStringList{"Code A", "Code promo été"}));
    QVERIFY(!shown(kMessage));
    QVERIFY(shown(kMessage2));
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);

    // The tree is filled once; its marks stay as the user left them.
    Poste::selectPage(window::kPageParametres);
    QCOMPARE(nodes(poste), tree());
    QCOMPARE(marked(poste), (QStringList{"Code A", "Code promo été"}));

    Poste::click(kCommand3);
    QVERIFY(marked(poste).isEmpty());
    Poste::selectPage(window::kPageListe);
    QVERIFY(favourites(poste).isEmpty());
    QCOMPARE(poste.orbelinde("NB"), std::string("0"));
    QVERIFY(stored(poste).isEmpty());
    QVERIFY(shown(kMessage));
    QVERIFY(!shown(kMessage2));

    Poste::selectPage(window::kPageParametres);
    Poste::click(kCommand2);
    QCOMPARE(marked(poste), tree());
    Poste::selectPage(window::kPageListe);
    QCOMPARE(favourites(poste), tree());
    QCOMPARE(stored(poste), tree());
    QVERIFY(!poste.toolkit.exitStatus());
  }

  // The mark needs the same upper-cased title: a favourite the collation alone calls equal to a
  // title ("™" and "TM") marks nothing, so it is not rewritten as that title either.
  void markNeedsTheSameUpperCasedTitle() {
    Poste poste;
    (void)poste.catalogue({row("Code™ X", "T", 1), row("Code 2", "D", 2), row("Code²", "E", 3)});
    poste.favourites({"CODETM X", "code 2"});
    poste.start();
    Poste::selectPage(window::kPageParametres);
    QCOMPARE(nodes(poste).size(), 3);
    QCOMPARE(marked(poste), QStringList{"Code 2"});
    Poste::selectPage(window::kPageListe);
    QCOMPARE(stored(poste), QStringList{"Code 2"});
  }

  // The tree's read fails on a damaged page, or on a chain of index leaves that loops: the box
  // says which catalogue and which page, and the program ends.
  void damagedCatalogueShowsWhereInTheBox_data() {
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QString>("detail");
    QTest::newRow("data page of another type") << false << "";
    QTest::newRow("leaf chain that loops") << true << "loop";
  }
  void damagedCatalogueShowsWhereInTheBox() {
    QFETCH(bool, loop);
    QFETCH(QString, detail);
    Poste poste;
    Rows rows;
    for (int i = 0; i < 3000; ++i)
      rows.push_back(row("Code " + std::to_string(i), "R", i));
    const std::string path = poste.catalogue(rows);
    const std::string original = readFile(path);
    std::vector<std::uint8_t> bytes(original.begin(), original.end());
    std::size_t damaged = 0;
    if (loop) {
      const jet::Table table = jet::Database::open(path).table("generelien");
      const auto leaves = testing::leafChain(
          bytes, table.definition().indexes[*table.definition().findIndex("ititre")].rootPage);
      QVERIFY(leaves.size() > 4);
      damaged = leaves[leaves.size() / 2];
      testing::linkLeaf(bytes, static_cast<std::uint32_t>(damaged), leaves[0]);
    } else {
      // A data page amid the table's rows: the tree reads the first row of every title.
      std::vector<std::size_t> pages;
      for (std::size_t page = 1; (page + 1) * 2048 <= bytes.size(); ++page) {
        if (bytes[page * 2048] == 0x01) pages.push_back(page);
      }
      QVERIFY(pages.size() > 4);
      damaged = pages[pages.size() / 2];
      bytes[damaged * 2048] = 0x07;
    }
    writeFile(path, std::string(bytes.begin(), bytes.end()));
    poste.start();
    MessageBoxAnswerer answerer;
    Poste::selectPage(window::kPageParametres);
    QCOMPARE(poste.toolkit.exitStatus(), std::optional<int>(platform::ui::kExitUnexpectedFailure));
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    const QString expected = QString::fromStdString(
        "Le catalogue " + path + " est endommagé (page " + std::to_string(damaged) + ") : ");
    QVERIFY2(answerer.seen[0].text.startsWith(expected), qPrintable(answerer.seen[0].text));
    QVERIFY2(answerer.seen[0].text.contains(detail), qPrintable(answerer.seen[0].text));
  }

  // A double-click below the last node toggles the selected node, as one on it does.
  void doubleClickAnywhereOnTheTreeTogglesTheSelectedNode() {
    Poste poste;
    (void)poste.catalogue(titles());
    poste.favourites({"Code B"});
    poste.start();
    Poste::selectPage(window::kPageParametres);
    auto* tree = Sandbox::control<QTreeWidget>(kListeparam);
    QVERIFY(tree != nullptr);
    const QList<QTreeWidgetItem*> found = tree->findItems("Code A", Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(found[0]).center());
    const QPoint below(tree->viewport()->width() / 2, tree->viewport()->height() - 3);
    QVERIFY(tree->itemAt(below) == nullptr);
    doubleClick(tree->viewport(), below);
    QCOMPARE(marked(poste), (QStringList{"Code A", "Code B"}));
    doubleClick(tree->viewport(), below);
    QCOMPARE(marked(poste), QStringList{"Code B"});
    // On a node, one toggle per double-click.
    Poste::doubleClickNode("Code B");
    QVERIFY(marked(poste).isEmpty());
  }

  void doubleClickWithoutSelectedNodeChangesNothing() {
    Poste poste;
    (void)poste.catalogue(titles());
    poste.favourites({"Code B"});
    poste.start();
    Poste::selectPage(window::kPageParametres);
    poste.toolkit.deliver([&poste] { poste.orbelind.doubleClick(kListeparam); });
    QVERIFY(!poste.toolkit.exitStatus());
    QCOMPARE(marked(poste), QStringList{"Code B"});
  }

  void closingOnTheSettingsPageKeepsTheStoredFavourites() {
    Poste poste;
    (void)poste.catalogue(titles());
    poste.favourites({"Code promo", "Code retiré du catalogue"});
    poste.start();
    const std::string before = poste.settingsFile();
    Poste::selectPage(window::kPageParametres);
    Poste::click(kCommand2);
    QVERIFY(Sandbox::window()->close());
    QCoreApplication::processEvents();
    QCOMPARE(poste.toolkit.exitStatus(), std::optional<int>(0));
    QCOMPARE(poste.settingsFile(), before);
  }

  // A toolkit that reported the current page again would bring page 0 before any fill.
  void pageListeBeforeTheTreeWasFilledKeepsEverything() {
    Poste poste;
    (void)poste.catalogue(titles());
    poste.favourites({"Code promo", "Code retiré du catalogue"});
    poste.start();
    const std::string before = poste.settingsFile();
    poste.toolkit.deliver([&poste] { poste.orbelind.click(kSSTab1); });
    QVERIFY(!poste.toolkit.exitStatus());
    QCOMPARE(favourites(poste), (QStringList{"Code promo", "Code retiré du catalogue"}));
    QCOMPARE(poste.settingsFile(), before);
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QVERIFY(shown(kMessage2));
  }

  // Entries go before the count, each put whole: after a failure the earlier NB still says how
  // many entries count, and every one of them is a whole title.
  void failedPutShowsTheErrorAndLeavesReadableFavourites_data() {
    QTest::addColumn<QString>("failingKey");
    QTest::addColumn<QStringList>("nextRun");
    QTest::newRow("first entry") << "CODE1" << QStringList{"Code A", "Code B", "Code promo été"};
    QTest::newRow("second entry") << "CODE2" << QStringList{"Code B", "Code B", "Code promo été"};
    QTest::newRow("the count") << "NB" << QStringList{"Code B", "Code promo été", "Code promo été"};
  }
  void failedPutShowsTheErrorAndLeavesReadableFavourites() {
    QFETCH(QString, failingKey);
    QFETCH(QStringList, nextRun);
    Poste poste;
    (void)poste.catalogue(titles());
    poste.favourites({"Code A", "Code B", "Code promo été"});
    poste.start();
    Poste::selectPage(window::kPageParametres);
    Poste::doubleClickNode("Code A");
    poste.settings.failingKey = failingKey.toStdString();
    MessageBoxAnswerer answerer;
    Poste::selectPage(window::kPageListe);
    QCOMPARE(poste.toolkit.exitStatus(), std::optional<int>(platform::ui::kExitUnexpectedFailure));
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
    QVERIFY2(answerer.seen[0].text.startsWith("Les codes favoris n'ont pas pu être enregistrés"),
             qPrintable(answerer.seen[0].text));
    QVERIFY2(answerer.seen[0].text.contains(failingKey), qPrintable(answerer.seen[0].text));
    QCOMPARE(poste.orbelinde("NB"), std::string("3"));
    QCOMPARE(stored(poste), nextRun);
  }
};

}  // namespace orbelind::testing

QTEST_MAIN(orbelind::testing::EditorTest)
#include "editor_test.moc"
