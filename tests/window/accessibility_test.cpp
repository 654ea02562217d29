// What a screen reader finds in the window, read through the platform's accessibility
// interface from inside the program: every text the window shows, the list and the tree named
// by the labels beside them, the buttons by their captions, and each node's mark as its state.
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "jet/writer/writer.h"
#include "tests/window/harness.h"

namespace orbelind::testing {
namespace {

using namespace window::controls;
using window::kPageParametres;
namespace ui = platform::ui;
using ui::AccessibleNode;
using ui::AccessibleRole;

// Every object below `root`, depth first, the root included.
std::vector<const AccessibleNode*> all(const AccessibleNode& root) {
  std::vector<const AccessibleNode*> found{&root};
  for (const AccessibleNode& child : root.children) {
    const std::vector<const AccessibleNode*> below = all(child);
    found.insert(found.end(), below.begin(), below.end());
  }
  return found;
}

const AccessibleNode* named(const AccessibleNode& root, std::string_view name,
                            AccessibleRole role) {
  for (const AccessibleNode* node : all(root)) {
    if (node->name == name && node->role == role) return node;
  }
  return nullptr;
}

// Everything a screen reader can reach, for the failure message.
std::string listing(const AccessibleNode& root) {
  std::string out;
  std::function<void(const AccessibleNode&, int)> add = [&](const AccessibleNode& node, int depth) {
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "[" +
           std::to_string(static_cast<int>(node.role)) + "] " + node.name +
           (node.invisible ? " (invisible)" : "") + (node.selected ? " (selected)" : "") +
           (node.checked ? " (checked)" : "") + "\n";
    for (const AccessibleNode& child : node.children)
      add(child, depth + 1);
  };
  add(root, 0);
  return out;
}

// Main on a small catalogue whose favourites are two of its three code titles.
void start(Sandbox& sandbox) {
  const std::string base = sandbox.dir / "base";
  std::filesystem::create_directories(base);
  jet::CatalogueWriter writer((std::filesystem::path(base) / "quilvane.dat").string(), {});
  for (const char* title : {"CODES BARRES", "Code interne", "code fournisseur"})
    writer.add({title, "R", 1});
  writer.finish();
  sandbox.put("BASE", "CHEMIN", base);
  sandbox.put("ORBELINDE", "VERSION", "1.0.4");
  sandbox.put("ORBELINDE", "NB", "2");
  sandbox.put("ORBELINDE", "CODE1", "CODES BARRES");
  sandbox.put("ORBELINDE", "CODE2", "code fournisseur");
  sandbox.toolkit.deliver([&sandbox] { sandbox.module.Main(sandbox.toolkit, sandbox.orbelind); });
  ASSERT_TRUE(sandbox.robot->waitUntilActive(kWindow));
}

TEST(Accessibility, EveryTextAndControlIsNamed) {
  Sandbox sandbox;
  ASSERT_NO_FATAL_FAILURE(start(sandbox));
  ui::Robot& robot = *sandbox.robot;
  robot.selectPage(kWindow, kSSTab1, kPageParametres);
  const AccessibleNode root = robot.accessible(kWindow);
  const std::string seen = listing(root);

  const AccessibleNode* hint =
      named(root, "Double-clic pour sélectionner un code complet", AccessibleRole::Text);
  EXPECT_NE(hint, nullptr) << seen;
  for (const char* text : {"Code sélectionné", "Code non sélectionné",
                           "Double-clic pour sélectionner (ajouter) ou désélectionner (retirer) "
                           "un code de la liste des codes",
                           "v. 1.0.4"}) {
    EXPECT_NE(named(root, text, AccessibleRole::Text), nullptr) << text << "\n" << seen;
  }
  for (const char* caption : {"Annuler", "Tout sélectionner", "Tout désélectionner"}) {
    EXPECT_NE(named(root, caption, AccessibleRole::Button), nullptr) << caption << "\n" << seen;
  }
  // The pages' tabs, the one shown selected.
  const AccessibleNode* liste = named(root, "Liste des codes", AccessibleRole::Tab);
  const AccessibleNode* parametres = named(root, "Paramètres", AccessibleRole::Tab);
  ASSERT_NE(liste, nullptr) << seen;
  ASSERT_NE(parametres, nullptr) << seen;
#ifdef _WIN32
  EXPECT_FALSE(liste->selected);
  EXPECT_TRUE(parametres->selected);
#else
  // Qt tells the current tab as its focused one.
  EXPECT_FALSE(liste->focused);
  EXPECT_TRUE(parametres->focused);
#endif
  // Each page named as its tab, the one not shown not heard.
  const AccessibleNode* pageListe = named(root, "Liste des codes", AccessibleRole::Window);
  ASSERT_NE(pageListe, nullptr) << seen;
  EXPECT_TRUE(pageListe->invisible);
  const AccessibleNode* pageParametres = named(root, "Paramètres", AccessibleRole::Window);
  ASSERT_NE(pageParametres, nullptr) << seen;
  EXPECT_FALSE(pageParametres->invisible);
  // The list and the tree, named by the texts that label them on the form.
  const AccessibleNode* list =
      named(root, "Double-clic pour sélectionner un code complet", AccessibleRole::List);
  ASSERT_NE(list, nullptr) << seen;
  std::vector<std::string> items;
  for (const AccessibleNode& item : list->children)
    items.push_back(item.name);
  EXPECT_EQ(items, (Lines{"CODES BARRES", "code fournisseur"}));

  const AccessibleNode* tree =
      named(root,
            "Double-clic pour sélectionner (ajouter) ou désélectionner (retirer) un code de la "
            "liste des codes",
            AccessibleRole::Tree);
  ASSERT_NE(tree, nullptr) << seen;
  std::size_t nodes = 0;
  for (const AccessibleNode& child : tree->children)
    nodes += child.role == AccessibleRole::TreeItem ? 1 : 0;
  EXPECT_EQ(nodes, 3U) << seen;
#ifdef _WIN32
  // The filled tree hides the search notices below it: no one hears them any more. (Qt tells
  // of a widget's own visibility only.)
  for (const char* notice : {"Recherche des codes...", "Rercherche des codes en cours..."}) {
    const AccessibleNode* found = named(root, notice, AccessibleRole::Text);
    ASSERT_NE(found, nullptr) << notice << "\n" << seen;
    EXPECT_TRUE(found->invisible) << notice;
  }
#endif
  // The page not shown is not heard either.
  EXPECT_TRUE(hint->invisible);
}

// A favourite's node reads as chosen, another not; a double-click changes what it reads.
TEST(Accessibility, ANodesMarkIsItsState) {
  Sandbox sandbox;
  ASSERT_NO_FATAL_FAILURE(start(sandbox));
  ui::Robot& robot = *sandbox.robot;
  robot.selectPage(kWindow, kSSTab1, kPageParametres);
  const auto nodes = [&] {
    const AccessibleNode root = robot.accessible(kWindow);
    std::vector<AccessibleNode> found;
    for (const AccessibleNode* node : all(root)) {
      if (node->role == AccessibleRole::TreeItem) found.push_back(*node);
    }
    return found;
  };
  // Marked on Windows as selected and checked, on Qt as checked: the caret is Qt's selection.
  const auto marked = [](const AccessibleNode& node) {
#ifdef _WIN32
    return node.selected && node.checked;
#else
    return node.checked;
#endif
  };
  const auto node = [](const std::vector<AccessibleNode>& in, std::string_view name) {
    for (const AccessibleNode& found : in) {
      if (found.name == name) return found;
    }
    ADD_FAILURE() << "no node " << name;
    return AccessibleNode{};
  };
  std::vector<AccessibleNode> seen = nodes();
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_TRUE(marked(node(seen, "CODES BARRES")));
  EXPECT_TRUE(marked(node(seen, "code fournisseur")));
  const AccessibleNode interne = node(seen, "Code interne");
  EXPECT_FALSE(marked(interne));
  EXPECT_FALSE(interne.selected);
  EXPECT_FALSE(interne.checked);

  robot.doubleClickNode(kWindow, kListeparam, "Code interne");
  robot.doubleClickNode(kWindow, kListeparam, "CODES BARRES");
  seen = nodes();
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_FALSE(marked(node(seen, "CODES BARRES")));
  EXPECT_TRUE(marked(node(seen, "Code interne")));
  EXPECT_TRUE(marked(node(seen, "code fournisseur")));
}

#ifdef _WIN32
// The events of this thread's windows that a screen reader would hear of.
std::vector<std::pair<HWND, LONG>>* heard = nullptr;

void CALLBACK hear(HWINEVENTHOOK /*hook*/, DWORD /*event*/, HWND hwnd, LONG object, LONG child,
                   DWORD /*thread*/, DWORD /*time*/) {
  if (heard != nullptr && object == OBJID_CLIENT) heard->emplace_back(hwnd, child);
}

// A screen reader hears that a node's state changed when its mark does, for that node.
TEST(Accessibility, AChangedMarkIsHeardOf) {
  Sandbox sandbox;
  ASSERT_NO_FATAL_FAILURE(start(sandbox));
  ui::Robot& robot = *sandbox.robot;
  robot.selectPage(kWindow, kSSTab1, kPageParametres);
  std::vector<std::pair<HWND, LONG>> events;
  heard = &events;
  const HWINEVENTHOOK hook =
      SetWinEventHook(EVENT_OBJECT_STATECHANGE, EVENT_OBJECT_STATECHANGE, nullptr, hear,
                      GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  ui::TreeView& tree = sandbox.orbelind.fenetre().treeView(kListeparam);
  std::int32_t interne = 0;
  for (std::int32_t node = 1; node <= tree.nodeCount(); ++node) {
    if (tree.nodeText(node) == "Code interne") interne = node;
  }
  ASSERT_NE(interne, 0);
  robot.doubleClickNode(kWindow, kListeparam, "Code interne");
  robot.settle();
  UnhookWinEvent(hook);
  heard = nullptr;
  bool found = false;
  for (const auto& [hwnd, child] : events)
    found = found || child == interne;
  EXPECT_TRUE(found) << events.size() << " state changes heard";
}
#endif

// What a screen reader's user does: choose a page by its tab, press a button by its name.
TEST(Accessibility, TabsAndButtonsActAsTheyDoForTheMouse) {
  Sandbox sandbox;
  ASSERT_NO_FATAL_FAILURE(start(sandbox));
  ui::Robot& robot = *sandbox.robot;
  robot.accessibleAction(kWindow, "Paramètres", AccessibleRole::Tab);
  EXPECT_EQ(sandbox.orbelind.fenetre().tabControl(kSSTab1).currentPage(), kPageParametres);
  EXPECT_TRUE(sandbox.shown(kListeparam));
  robot.accessibleAction(kWindow, "Tout désélectionner", AccessibleRole::Button);
  ui::TreeView& tree = sandbox.orbelind.fenetre().treeView(kListeparam);
  ASSERT_EQ(tree.nodeCount(), 3);
  for (std::int32_t node = 1; node <= 3; ++node)
    EXPECT_EQ(tree.nodeImage(node), window::kImageNonSelectionne) << tree.nodeText(node);
  robot.accessibleAction(kWindow, "Liste des codes", AccessibleRole::Tab);
  EXPECT_EQ(sandbox.orbelind.fenetre().tabControl(kSSTab1).currentPage(), window::kPageListe);
  EXPECT_TRUE(sandbox.listItems(kListedescodes).empty());
}

}  // namespace
}  // namespace orbelind::testing
