#include "catalogue/one_state.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <thread>

namespace orbelind::catalogue {
namespace detail {

Tries::Tries(std::string file, std::chrono::milliseconds budget, TriesReport* report)
    : file_(std::move(file)),
      deadline_(std::chrono::steady_clock::now() + budget),
      report_(report),
      jitter_(static_cast<std::minstd_rand::result_type>(
          std::chrono::steady_clock::now().time_since_epoch().count())) {
  if (report_ != nullptr) *report_ = TriesReport{};
  count_ = 1;
  if (report_ != nullptr) report_->tries = 1;
}

void Tries::again(Basecodes& base) {
  pause();
  base.reouvrir();
}

void Tries::pause() {
  // A writer seen at work is given time to end its commit, the more the more tries it took.
  const unsigned doubling = std::min(count_ - 1, 6U);
  std::chrono::microseconds pause(std::min<std::uint64_t>(
      (std::uint64_t{1000} << doubling) / 2 + jitter_() % (1000U << doubling), 50000));
  // A failure stays when it comes again a while later: a writer may have stopped halfway.
  if (!lastError_.empty()) pause = std::max<std::chrono::microseconds>(pause, kErrorPause);
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
      pause, std::max<std::chrono::steady_clock::duration>(
                 deadline_ - std::chrono::steady_clock::now(), {})));
  ++count_;
  if (report_ != nullptr) report_->tries = count_;
  tryStart_ = std::chrono::steady_clock::now();
}

bool Tries::unchanged(const Basecodes& base) {
  const auto start = std::chrono::steady_clock::now();
  bool same = false;
  std::uint64_t pages = 0;
  try {
    const jet::Database& database = base.database();
    same = database.unchangedSinceRead();
    pages = database.pagesWatched();
  } catch (const CatalogueError&) {
    same = false;  // closed: nothing to compare
  }
  if (report_ != nullptr) {
    report_->checking += std::chrono::steady_clock::now() - start;
    report_->pagesChecked = pages;
  }
  return same;
}

void Tries::giveUpWhenLate() const {
  if (std::chrono::steady_clock::now() >= deadline_) throw CatalogueError::changingFile(file_);
}

bool Tries::settled(const Basecodes& base) {
  // Once a writer was seen at work, a read that took less time than its commit may lie wholly
  // inside one, the pages it read not yet rewritten: the header, which a commit changes at its
  // end, must then stay the same for longer than a commit takes.
  if (count_ > 1) std::this_thread::sleep_until(tryStart_ + kLongestCommit);
  if (unchanged(base)) return true;
  lastError_.clear();
  giveUpWhenLate();
  return false;
}

void Tries::failed(const Basecodes* base, const CatalogueError& error, const std::string* content) {
  if (report_ != nullptr) ++report_->errors;
  std::string mark = error.what();
  bool same = true;
  if (content != nullptr) {
    mark += '\0';
    mark += *content;
  } else {
    same = base != nullptr && unchanged(*base);
  }
  // The same failure over a span of tries, the file the same all along: a writer that stopped
  // halfway (a busy machine, a share) would have gone on within it.
  const auto now = std::chrono::steady_clock::now();
  if (same && lastError_ == mark) {
    if (now - sameSince_ >= kErrorSpan) throw error;
    return;
  }
  lastError_ = same ? std::move(mark) : std::string();
  sameSince_ = now;
  giveUpWhenLate();
}

}  // namespace detail

std::unique_ptr<Basecodes> openCatalogue(const std::string& path,
                                         std::chrono::milliseconds budget) {
  detail::Tries tries(path, budget, nullptr);
  for (;;) {
    try {
      return std::make_unique<Basecodes>(jet::Database::open(path));
    } catch (const jet::JetError& error) {
      const std::string content = jet::Database::contentAt(path);
      tries.failed(nullptr, CatalogueError(error), &content);
    }
    tries.pause();
  }
}

}  // namespace orbelind::catalogue
