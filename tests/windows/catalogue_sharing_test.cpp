// The catalogue as the engine holds it open on Windows: the host may still open it for writing,
// write to it, rename it and delete it, and the engine makes no lock file beside it.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "jet/database.h"
#include "jet/writer/writer.h"
#include "tests/support/temp_dir.h"

namespace orbelind::jet {
namespace {

std::wstring wide(const std::string& path) {
  return std::filesystem::path(path).wstring();
}

TEST(CatalogueOnWindows, TheHostKeepsEveryRightOverTheOpenFile) {
  const testing::TempDir dir;
  const std::string path = dir / "quilvane.dat";
  CatalogueWriter writer(path, {});
  for (int i = 0; i < 2000; ++i)
    writer.add({"Code promo", "REF", i});
  writer.finish();

  const Database db = Database::open(path);
  const Table table = db.table("generelien");
  IndexCursor cursor = table.index("ititre");
  cursor.seekText("CODE PROMO");
  ASSERT_TRUE(cursor.valid());

  // The host opens it to write, as its engine does, sharing nothing it need not share.
  HANDLE host = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(host, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  DWORD written = 0;
  const char page[16] = "written by host";
  SetFilePointer(host, 0, nullptr, FILE_END);
  EXPECT_NE(WriteFile(host, page, sizeof page, &written, nullptr), 0);
  CloseHandle(host);

  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1)
      << "no lock file";
  const std::string moved = dir / "ancienne.dat";
  EXPECT_NE(MoveFileExW(wide(path).c_str(), wide(moved).c_str(), 0), 0)
      << "error " << GetLastError();
  EXPECT_NE(DeleteFileW(wide(moved).c_str()), 0) << "error " << GetLastError();
}

}  // namespace
}  // namespace orbelind::jet
