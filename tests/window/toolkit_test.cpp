// The Qt toolkit's contract on a small form of its own: the end of the program, failures at the
// dispatch boundary, the tab control's reports, list and tree behaviour, the screen pointer.
#include <QAbstractButton>
#include <QGuiApplication>
#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <stdexcept>

#include "platform/error.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/text.h"
#include "tests/window/harness.h"

namespace orbelind::testing {
namespace {

namespace ui = platform::ui;

ui::FormSpec smallForm() {
  ui::FormSpec form;
  form.name = "Essai";
  form.caption = "Essai";
  form.clientWidth = 4000;
  form.clientHeight = 3000;
  form.font = {"MS Sans Serif", 8.25};
  ui::ControlSpec tabs;
  tabs.kind = ui::ControlKind::TabControl;
  tabs.name = "Onglets";
  tabs.place = {0, 0, 4000, 3000};
  tabs.pages = {"Un", "Deux"};
  tabs.tabHeight = 350;
  tabs.reportsClick = true;
  ui::ControlSpec button;
  button.kind = ui::ControlKind::CommandButton;
  button.name = "Bouton";
  button.container = "Onglets";
  button.place = {100, 400, 1200, 400};
  button.caption = "&Ok";
  button.reportsClick = true;
  ui::ControlSpec list;
  list.kind = ui::ControlKind::ListBox;
  list.name = "Liste";
  list.container = "Onglets";
  list.place = {100, 900, 3000, 1800};
  list.reportsDoubleClick = true;
  ui::ControlSpec images;
  images.kind = ui::ControlKind::ImageList;
  images.name = "Images";
  images.images = {{"un", {1, 1, {0xFF000000}}}, {"deux", {1, 1, {0xFFFFFFFF}}}};
  ui::ControlSpec tree;
  tree.kind = ui::ControlKind::TreeView;
  tree.name = "Arbre";
  tree.container = "Onglets";
  tree.page = 1;
  tree.place = {100, 400, 3000, 2000};
  tree.imageList = "Images";
  tree.reportsDoubleClick = true;
  form.controls = {tabs, button, list, images, tree};
  return form;
}

// Records every event; each may be given something to do.
struct Recorder final : ui::FormEvents {
  QStringList events;
  std::function<void(std::string_view)> onClick;
  void activate() override { events << "activate"; }
  void click(std::string_view control) override {
    events << "click " + QString::fromUtf8(control.data(), static_cast<qsizetype>(control.size()));
    if (onClick) onClick(control);
  }
  void doubleClick(std::string_view control) override {
    events << "dblclick " +
                  QString::fromUtf8(control.data(), static_cast<qsizetype>(control.size()));
  }
};

template <typename Action>
bool throwsPlatformError(Action action) {
  try {
    action();
  } catch (const platform::Error&) {
    return true;
  }
  return false;
}

struct Bench {
  platform::Text text;
  platform::qt::QtToolkit toolkit{text, "Programme"};
  Recorder recorder;
  std::unique_ptr<ui::Window> window = toolkit.createWindow(smallForm(), recorder);

  Bench() {
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(top()));
  }
  [[nodiscard]] QWidget* top() const {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QStringLiteral("Essai")) return widget;
    }
    return nullptr;
  }
  template <typename Widget>
  [[nodiscard]] Widget* find(const char* name) const {
    return top()->findChild<Widget*>(QString::fromLatin1(name));
  }
  void clickButton() const { QTest::mouseClick(find<QPushButton>("Bouton"), Qt::LeftButton); }
  void selectTab(int index) const {
    auto* tabs = find<QTabBar>("Onglets.tabs");
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
  }
};

}  // namespace

class ToolkitTest : public QObject {
  Q_OBJECT

 private slots:
  void endOfProgramStopsEveryLaterEvent() {
    Bench bench;
    bool after = false;
    bench.recorder.onClick = [&after](std::string_view) {
      ui::endProgram(7);
      after = true;  // never reached
    };
    bench.clickButton();
    QVERIFY(!after);
    QCOMPARE(bench.toolkit.exitStatus(), std::optional<int>(7));
    QVERIFY(!bench.top()->isVisible());
    const QStringList before = bench.recorder.events;
    bench.toolkit.deliver([&bench] { bench.recorder.click("late"); });
    bench.recorder.onClick = nullptr;
    bench.clickButton();
    QCOMPARE(bench.recorder.events, before);
  }

  void failureInAHandlerShowsItsTextThenEnds() {
    Bench bench;
    bench.recorder.onClick = [](std::string_view) { throw std::runtime_error("disque plein"); };
    MessageBoxAnswerer answerer;
    bench.clickButton();
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].text, QStringLiteral("disque plein"));
    QCOMPARE(answerer.seen[0].title, QStringLiteral("Programme"));
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
    QCOMPARE(bench.toolkit.exitStatus(), std::optional<int>(ui::kExitUnexpectedFailure));
  }

  void messageBoxReturnsWhenDismissed() {
    Bench bench;
    MessageBoxAnswerer answerer;
    bench.toolkit.messageBox("ligne 1\nligne 2", ui::MessageIcon::Information, "Titre");
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].text, QStringLiteral("ligne 1\nligne 2"));
    QCOMPARE(answerer.seen[0].title, QStringLiteral("Titre"));
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Information);
    QVERIFY(!bench.toolkit.exitStatus());
  }

  // A handler waiting on a message box does not go on when another event ended the program.
  void endWhileAMessageBoxWaitsUnwindsItsCaller() {
    Bench bench;
    bool after = false;
    bench.recorder.onClick = [&bench, &after](std::string_view) {
      QTimer::singleShot(20, [&bench] { bench.toolkit.deliver([] { ui::endProgram(4); }); });
      bench.toolkit.messageBox("attente", ui::MessageIcon::Information, "Titre");
      after = true;
    };
    bench.clickButton();
    QVERIFY(!after);
    QCOMPARE(bench.toolkit.exitStatus(), std::optional<int>(4));
  }

  void runReturnsTheStatusTheProgramEndedWith() {
    {
      Bench bench;
      QCOMPARE(bench.toolkit.run([] { ui::endProgram(3); }), 3);
    }
    {
      Bench bench;
      QTimer::singleShot(10, [&bench] { bench.top()->close(); });
      QCOMPARE(bench.toolkit.run([] {}), 0);
      // The close box runs no handler.
      QVERIFY(!bench.recorder.events.join(",").contains("click"));
    }
    {
      Bench bench;
      bench.recorder.onClick = [](std::string_view) { ui::endProgram(5); };
      QTimer::singleShot(10, [&bench] { bench.clickButton(); });
      QCOMPARE(bench.toolkit.run([] {}), 5);
    }
  }

  void tabControlReportsOnlyPageChanges() {
    Bench bench;
    bench.recorder.events.clear();
    bench.selectTab(0);
    QVERIFY(bench.recorder.events.isEmpty());
    std::int32_t pageSeen = -1;
    bench.recorder.onClick = [&bench, &pageSeen](std::string_view) {
      pageSeen = bench.window->tabControl("Onglets").currentPage();
    };
    bench.selectTab(1);
    QCOMPARE(bench.recorder.events, QStringList{"click Onglets"});
    QCOMPARE(pageSeen, 1);
    QVERIFY(bench.find<QTreeWidget>("Arbre")->isVisible());
    QVERIFY(!bench.find<QListView>("Liste")->isVisible());
  }

  void listBoxCurrentItemAndDoubleClick() {
    Bench bench;
    ui::ListBox& list = bench.window->listBox("Liste");
    for (const char* item : {"un", "deux", "trois"})
      list.addItem(item);
    QCOMPARE(list.currentIndex(), -1);
    auto* view = bench.find<QListView>("Liste");
    const QRect second = view->visualRect(view->model()->index(1, 0));
    bench.recorder.events.clear();
    doubleClick(view->viewport(), second.center());
    QCOMPARE(list.currentIndex(), 1);
    QCOMPARE(bench.recorder.events, QStringList{"dblclick Liste"});
    list.clear();
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.currentIndex(), -1);
    QVERIFY(throwsPlatformError([&list] { (void)list.item(0); }));
  }

  void treeNodesByOneBasedIndex() {
    Bench bench;
    bench.selectTab(1);
    ui::TreeView& tree = bench.window->treeView("Arbre");
    tree.addNode("Code A", 1);
    tree.addNode("Code B", 2);
    QCOMPARE(tree.nodeCount(), 2);
    QCOMPARE(tree.nodeText(2), std::string("Code B"));
    QCOMPARE(tree.selectedNode(), 0);
    tree.setNodeImage(2, 1);
    QCOMPARE(tree.nodeImage(2), 1);
    auto* widget = bench.find<QTreeWidget>("Arbre");
    const QRect first = widget->visualItemRect(widget->topLevelItem(0));
    doubleClick(widget->viewport(), first.center());
    QCOMPARE(tree.selectedNode(), 1);
    QVERIFY(bench.recorder.events.contains("dblclick Arbre"));
    QVERIFY(throwsPlatformError([&tree] { tree.setNodeImage(1, 3); }));
    QVERIFY(throwsPlatformError([&tree] { (void)tree.nodeText(0); }));
  }

  void lookupsNameTheMissingControl() {
    Bench bench;
    try {
      (void)bench.window->label("Bouton");
      QFAIL("a button served as a label");
    } catch (const platform::Error& error) {
      QVERIFY2(QString(error.what()).contains("label named Bouton"), error.what());
    }
  }

  void screenPointer() {
    Bench bench;
    bench.toolkit.setScreenPointer(ui::Pointer::Hourglass);
    QVERIFY(QGuiApplication::overrideCursor() != nullptr);
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    bench.toolkit.setScreenPointer(ui::Pointer::Arrow);
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    bench.toolkit.setScreenPointer(ui::Pointer::Default);
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  }
};

}  // namespace orbelind::testing

QTEST_MAIN(orbelind::testing::ToolkitTest)
#include "toolkit_test.moc"
