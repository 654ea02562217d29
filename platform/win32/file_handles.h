#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>

namespace orbelind::platform::win32 {

// The handles one open file is read through, one for each read in flight. Windows makes every
// read through a handle opened for synchronous use wait for the one before it, whatever the
// thread, so reads on many threads at once each need a handle of their own. Those are opened
// again from the first as reads come to need them, and kept while the file is open.
class FileHandles {
 public:
  // Owns `first`, whose facts `facts` are; at most `most` handles in all.
  FileHandles(HANDLE first, const BY_HANDLE_FILE_INFORMATION& facts, std::size_t most);
  ~FileHandles();
  FileHandles(const FileHandles&) = delete;
  FileHandles& operator=(const FileHandles&) = delete;

  // A handle on the file, given back when it goes.
  class Lease {
   public:
    Lease(Lease&& other) noexcept : owner_(other.owner_), handle_(other.handle_), own_(other.own_) {
      other.owner_ = nullptr;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    [[nodiscard]] HANDLE handle() const noexcept { return handle_; }

   private:
    friend class FileHandles;
    Lease(const FileHandles* owner, HANDLE handle, bool own) noexcept
        : owner_(owner), handle_(handle), own_(own) {}
    const FileHandles* owner_;
    HANDLE handle_;
    bool own_;  // none other holds it; else it is the first, shared
  };

  // One that no other lease holds; the first, shared, when no other can be had: too many held,
  // or the file cannot be opened again as the same file (a share may open by name, and the
  // host may have put another file in its place since).
  [[nodiscard]] Lease take() const;

  // How many are open.
  [[nodiscard]] std::size_t opened() const;

 private:
  void giveBack(HANDLE handle) const noexcept;
  [[nodiscard]] HANDLE openAgain() const;

  HANDLE first_;
  BY_HANDLE_FILE_INFORMATION facts_;
  std::size_t most_;
  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  // Guarded by lock_:
  std::unique_ptr<HANDLE[]> open_;  // all of them, the first first
  mutable std::size_t opened_ = 1;
  mutable std::size_t opening_ = 0;
  std::unique_ptr<HANDLE[]> free_;  // those no lease holds
  mutable std::size_t freeCount_ = 1;
  mutable bool mayOpen_ = true;
};

}  // namespace orbelind::platform::win32
