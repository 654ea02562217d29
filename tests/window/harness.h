#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/settings_store.h"
#include "platform/text.h"
#include "startup/module1.h"
#include "startup/settings_keys.h"
#include "tests/support/fake_program_facts.h"
#include "tests/support/temp_dir.h"
#include "window/orbelind.h"
#include "window/orbelind_form.h"

namespace orbelind::testing {

// A double-click as a mouse gives it: press, release, double-click, release.
inline void doubleClick(QWidget* widget, QPoint at) {
  QTest::mousePress(widget, Qt::LeftButton, {}, at);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
  QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

// A message box as the user saw it.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Presses OK on every message box that opens while it lives, after noting what it showed.
class MessageBoxAnswerer {
 public:
  MessageBoxAnswerer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      seen.push_back({box->windowTitle(), box->text(), box->icon()});
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start();
  }
  std::vector<SeenBox> seen;

 private:
  QTimer timer_;
};

// The window over real services in a temporary folder: settings, files, the Qt toolkit.
struct Sandbox {
  TempDir dir;
  std::unique_ptr<platform::SettingsStore> settings =
      platform::makeFileSettingsStore(dir.path() / "config");
  std::unique_ptr<platform::IniFile> ini = platform::makeIniFile();
  std::unique_ptr<platform::FileSystem> files = platform::makeFileSystem();
  FakeProgramFacts program{dir / "programme", dir / "tmp" + "/"};
  platform::Text text;
  platform::qt::QtToolkit toolkit{text, std::string(window::kCaption)};
  startup::Module1 module{{*settings, *ini, *files, program}};
  window::Orbelind orbelind{toolkit, module, text};

  void put(std::string_view section, std::string_view key, std::string_view value) {
    settings->put(startup::keys::kApplication, section, key, value);
  }

  // The window's top-level widget, once it was made.
  [[nodiscard]] static QWidget* window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QStringLiteral("Orbelind")) return widget;
    }
    return nullptr;
  }
  template <typename Widget>
  [[nodiscard]] static Widget* control(std::string_view name) {
    QWidget* top = window();
    if (top == nullptr) return nullptr;
    return top->findChild<Widget*>(
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  }
};

// Whether the control of that name is on screen.
inline bool shown(std::string_view name) {
  QWidget* widget = Sandbox::control<QWidget>(name);
  return widget != nullptr && widget->isVisible();
}

// The items a list box of the window shows, in order.
inline QStringList listItems(std::string_view name) {
  QStringList items;
  auto* view = Sandbox::control<QListView>(name);
  if (view == nullptr) return items;
  for (int row = 0; row < view->model()->rowCount(); ++row) {
    items << view->model()->index(row, 0).data().toString();
  }
  return items;
}

}  // namespace orbelind::testing
