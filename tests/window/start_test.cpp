// The start of the program on the real Qt widgets, offscreen: Main opens the catalogue, fills
// the favourites, shows the window; or ends before any window when there is no catalogue.
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTabBar>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "catalogue/ouvrirbase.h"
#include "tests/window/harness.h"

namespace orbelind::testing {
namespace {

using namespace window::controls;
namespace keys = startup::keys;

// A sandbox whose host has this version installed, so start-up goes to the catalogue.
void installed(Sandbox& sandbox) {
  sandbox.put(keys::orbelinde::kSection, keys::orbelinde::kVersion, "1.0.4");
}

// Runs Main at the toolkit's dispatch boundary, as the program does, and lets the window
// settle.
void start(Sandbox& sandbox) {
  sandbox.toolkit.deliver([&sandbox] { sandbox.module.Main(sandbox.toolkit, sandbox.orbelind); });
  if (Sandbox::window() != nullptr && Sandbox::window()->isVisible()) {
    QVERIFY(QTest::qWaitForWindowActive(Sandbox::window()));
  }
  QCoreApplication::processEvents();
}

// A catalogue made by the catalogue writer from rows (titre, référence, numart), in the
// sandbox's folder named by BASE\CHEMIN. False when the writer failed.
bool catalogue(Sandbox& sandbox, const std::vector<std::array<std::string, 3>>& rows) {
  const std::string folder = sandbox.dir / "base";
  std::filesystem::create_directories(folder);
  std::ofstream tsv(folder + "/rows.tsv", std::ios::binary);
  tsv << "titre\tréférence\tnumart\n";
  for (const auto& row : rows)
    tsv << row[0] << '\t' << row[1] << '\t' << row[2] << '\n';
  tsv.close();
  QProcess writer;
  writer.start(QStringLiteral(ORBELIND_BIN_DIR "/orbelind-catalogue"),
               {"create", QString::fromStdString(folder + "/quilvane.dat"), "--from",
                QString::fromStdString(folder + "/rows.tsv")});
  if (!writer.waitForFinished(60000) || writer.exitStatus() != QProcess::NormalExit ||
      writer.exitCode() != 0) {
    qWarning("catalogue writer: %s", writer.readAllStandardError().constData());
    return false;
  }
  sandbox.put(keys::base::kSection, keys::base::kChemin, folder);
  return true;
}

std::vector<std::array<std::string, 3>> someRows() {
  return {
      {"Code promo été", "PR-1", "101"},
      {"CODES BARRES", "CB-7", "7"},
      {"Catalogue général", "CG-1", "1"},
  };
}

}  // namespace

class StartTest : public QObject {
  Q_OBJECT

 private slots:
  void favouritesInStoredOrderWithoutEmptyEntries() {
    Sandbox sandbox;
    installed(sandbox);
    QVERIFY(catalogue(sandbox, someRows()));
    sandbox.put("ORBELINDE", "NB", "3");
    sandbox.put("ORBELINDE", "CODE1", "CODES BARRES");
    sandbox.put("ORBELINDE", "CODE2", "");
    sandbox.put("ORBELINDE", "CODE3", "Code promo été");
    sandbox.put("ORBELINDE", "CODE4", "left from a longer list");
    start(sandbox);
    QVERIFY(!sandbox.toolkit.exitStatus());
    QVERIFY(Sandbox::window()->isVisible());
    QCOMPARE(listItems(kListedescodes),
             (QStringList{QStringLiteral("CODES BARRES"), QStringLiteral("Code promo été")}));
    QVERIFY(!shown(kMessage));
    QVERIFY(shown(kMessage2));
    QCOMPARE(Sandbox::control<QLabel>(kVersion)->text(), QStringLiteral("v. 1.0.4"));
  }

  void nbThatIsNoCountOpensOnTheEmptyNotice_data() {
    QTest::addColumn<QString>("nb");  // a null string: NB never stored
    QTest::newRow("missing") << QString();
    QTest::newRow("not a number") << QStringLiteral("abc");
    QTest::newRow("negative") << QStringLiteral("-1");
    QTest::newRow("beyond 16 bits") << QStringLiteral("40000");
    QTest::newRow("zero") << QStringLiteral("0");
  }
  void nbThatIsNoCountOpensOnTheEmptyNotice() {
    QFETCH(QString, nb);
    Sandbox sandbox;
    installed(sandbox);
    QVERIFY(catalogue(sandbox, someRows()));
    if (!nb.isNull()) sandbox.put("ORBELINDE", "NB", nb.toStdString());
    sandbox.put("ORBELINDE", "CODE1", "CODES BARRES");
    start(sandbox);
    QVERIFY(!sandbox.toolkit.exitStatus());
    QVERIFY(Sandbox::window()->isVisible());
    QVERIFY(listItems(kListedescodes).isEmpty());
    QVERIFY(shown(kMessage));
    QVERIFY(!shown(kMessage2));
  }

  // The real program, as the host starts it: no catalogue, so no window and a failure status.
  // It reads no command line, so options Qt would otherwise take change nothing.
  void missingCatalogueEndsSilentlyWithAStatus_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList{};
    QTest::newRow("Qt's own options") << QStringList{"-platform", "xcb", "-style", "nowhere"};
  }
  void missingCatalogueEndsSilentlyWithAStatus() {
    QFETCH(QStringList, arguments);
    TempDir dir;
    const std::string config = dir / "config";
    std::filesystem::create_directories(config + "/QUILVANE");
    std::ofstream(config + "/QUILVANE/settings.ini")
        << "[BASE]\nCHEMIN=" << dir / "nowhere"
        << "\nAPPLICATION=" << dir / "host"
        << "\n[ORBELINDE]\nVERSION=1.0.4\nNB=1\nCODE1=Code promo\n";
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config));
    environment.insert("TMPDIR", QString::fromStdString(dir.path().string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // As a desktop session provides it; without it Qt says so on standard error.
    const std::string runtime = dir / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORBELIND_BIN_DIR "/orbelind"), arguments);
    QVERIFY2(program.waitForFinished(30000), "the program waited for events without a catalogue");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), catalogue::kExitCatalogueUnavailable);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    QCOMPARE(program.readAllStandardError(), QByteArray());
  }

  void catalogueWithoutGenerelienOpensThenReportsTheEngineError() {
    const std::string reference = referenceJetDir();
    if (reference.empty()) QSKIP("no reference Jet files in ../shared/jet on this machine");
    Sandbox sandbox;
    installed(sandbox);
    std::filesystem::create_directories(sandbox.dir / "base");
    std::filesystem::create_symlink(std::filesystem::path(reference) / "testV1997.mdb",
                                    sandbox.dir / "base/quilvane.dat");
    sandbox.put("BASE", "CHEMIN", sandbox.dir / "base");
    sandbox.put("ORBELINDE", "NB", "1");
    sandbox.put("ORBELINDE", "CODE1", "Code promo");
    start(sandbox);
    QVERIFY(!sandbox.toolkit.exitStatus());
    QVERIFY(Sandbox::window()->isVisible());
    QCOMPARE(listItems(kListedescodes), QStringList{QStringLiteral("Code promo")});

    // The first read path that needs the table reports why it cannot work, then ends.
    MessageBoxAnswerer answerer;
    auto* tabs = Sandbox::control<QTabBar>("SSTab1.tabs");
    QVERIFY(tabs != nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(window::kPageParametres).center());
    QCoreApplication::processEvents();
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    const QString expected = QString::fromStdString(
        "Le catalogue " + (sandbox.dir / "base/quilvane.dat") + " ne peut pas être lu : ");
    QVERIFY2(answerer.seen[0].text.startsWith(expected), qPrintable(answerer.seen[0].text));
    QVERIFY2(answerer.seen[0].text.contains("generelien"), qPrintable(answerer.seen[0].text));
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.seen[0].title, QStringLiteral("Sélection d'un code"));
    QCOMPARE(sandbox.toolkit.exitStatus(),
             std::optional<int>(platform::ui::kExitUnexpectedFailure));
    QVERIFY(!Sandbox::window()->isVisible());
  }
};

}  // namespace orbelind::testing

QTEST_MAIN(orbelind::testing::StartTest)
#include "start_test.moc"
