#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "catalogue/catalogue_error.h"
#include "catalogue/ouvrirbase.h"
#include "jet/jet_error.h"

namespace orbelind::catalogue {

// How long a read may go on reading the catalogue again while other writers change it.
inline constexpr std::chrono::milliseconds kReadAgainFor{2000};

// Longer than another's commit takes: on a share each of its page writes is a round trip, and
// a busy machine stops a writer between two of them. Once a writer was seen at work, a read's
// result stands only when the file stayed the same this long.
inline constexpr std::chrono::milliseconds kLongestCommit{50};

// What the tries of one read took.
struct TriesReport {
  unsigned tries = 0;                   // 1 when the first read held
  std::chrono::nanoseconds checking{};  // spent reading the pages again to check them
  std::uint64_t pagesChecked = 0;       // by the last check
  unsigned errors = 0;                  // tries that ended in an error
};

namespace detail {

// The tries of one read (readOneState): when to accept a result, try again or give up.
class Tries {
 public:
  Tries(std::string file, std::chrono::milliseconds budget, TriesReport* report);

  [[nodiscard]] unsigned count() const { return count_; }
  // Before every try but the first, which reads what `base` holds already: a pause that grows
  // with the tries, then the catalogue opened anew.
  void again(Basecodes& base);
  // The same pause alone.
  void pause();
  // After a try that gave its result: true when nothing it read changed meanwhile; throws
  // CatalogueError::changingFile() once the time is spent.
  bool settled(const Basecodes& base);
  // After a try that failed with `error`: throws `error` when it stays, the same on tries over
  // a quarter of a second with the file unchanged; CatalogueError::changingFile() once the time is
  // spent; else returns, to try again. A failure to open the file again has no pages to compare:
  // `content` is then the file's content as it is now (jet::Database::contentNow()).
  void failed(const Basecodes* base, const CatalogueError& error, const std::string* content);

 private:
  [[nodiscard]] bool unchanged(const Basecodes& base);
  void giveUpWhenLate() const;

  std::string file_;
  std::chrono::steady_clock::time_point deadline_;
  TriesReport* report_;
  unsigned count_ = 0;
  static constexpr std::chrono::milliseconds kErrorPause{20};
  static constexpr std::chrono::milliseconds kErrorSpan{250};
  std::chrono::steady_clock::time_point sameSince_;
  std::chrono::steady_clock::time_point tryStart_;
  std::string lastError_;
  // Pauses vary, so that tries do not keep meeting a writer that commits at a steady pace.
  std::minstd_rand jitter_;
};

// The loop of tries: `attempt(tries)` reads once and gives its result when nothing it read
// changed meanwhile, nothing to try again.
template <typename Attempt>
auto tryForOneState(Basecodes& base, std::chrono::milliseconds budget, TriesReport* report,
                    Attempt attempt) {
  Tries tries(base.database().fileName(), budget, report);
  for (bool first = true;; first = false) {
    bool opening = false;
    try {
      if (!first) {
        opening = true;
        tries.again(base);
        opening = false;
      }
      if (auto result = attempt(tries)) return std::move(*result);
    } catch (const CatalogueError& error) {
      if (error.changing()) throw;
      const std::string content = opening ? base.database().contentNow() : std::string();
      tries.failed(&base, error, opening ? &content : nullptr);
    } catch (const jet::JetError& error) {
      const std::string content = opening ? base.database().contentNow() : std::string();
      tries.failed(&base, CatalogueError(error), opening ? &content : nullptr);
    }
  }
}

}  // namespace detail

// The result of `read(base)` on one state of the catalogue, as a writer left it, while the host
// or other workstations may be writing it: after the read, the pages it read are read again in
// one batch with the header; when any changed, or when the read failed with them changed, the
// catalogue is opened anew and read again, for up to `budget`. An error is the file's own when
// it stays: the same on two tries in a row, the file unchanged. Past the budget, throws
// CatalogueError::changingFile(). `read` reads through `base` only (its database or its
// cursor), which each try may replace.
template <typename Read>
auto readOneState(Basecodes& base, Read read, std::chrono::milliseconds budget = kReadAgainFor,
                  TriesReport* report = nullptr) {
  using Result = std::invoke_result_t<Read&, Basecodes&>;
  return detail::tryForOneState(base, budget, report,
                                [&](detail::Tries& tries) -> std::optional<Result> {
                                  auto result = read(base);
                                  if (tries.settled(base)) return result;
                                  return std::nullopt;
                                });
}

inline constexpr std::size_t kFinishBesideCheckFrom = 1024;

// As readOneState, for a read whose result takes work after the file was read: `read(base)`
// gathers a container from the file, `finish(gathered)` makes the result without reading the
// file (a sort), while the pages read are read again beside it once the container holds
// kFinishBesideCheckFrom items or more. The result goes out only once they passed.
template <typename Read, typename Finish>
auto readOneStateThen(Basecodes& base, Read read, Finish finish,
                      std::chrono::milliseconds budget = kReadAgainFor,
                      TriesReport* report = nullptr) {
  using Gathered = std::invoke_result_t<Read&, Basecodes&>;
  using Result = std::invoke_result_t<Finish&, Gathered>;
  return detail::tryForOneState(
      base, budget, report, [&](detail::Tries& tries) -> std::optional<Result> {
        auto gathered = read(base);
        // Its destructor waits for the check, should `finish` throw: nothing outlives the try.
        std::future<bool> checked;
        // A few items are finished sooner than a thread starts.
        if (std::size(gathered) >= kFinishBesideCheckFrom) {
          try {
            checked =
                std::async(std::launch::async, [&tries, &base] { return tries.settled(base); });
          } catch (const std::system_error&) {
            // No thread to be had: the check comes after.
          }
        }
        auto result = finish(std::move(gathered));
        if (checked.valid() ? checked.get() : tries.settled(base)) return result;
        return std::nullopt;
      });
}

// The catalogue at `path` opened read-only with its cursor, while a writer may be rewriting it:
// a failure is the file's own when it comes again a while later, and within `budget`; throws
// CatalogueError (CatalogueError::changingFile() past the budget).
[[nodiscard]] std::unique_ptr<Basecodes> openCatalogue(
    const std::string& path, std::chrono::milliseconds budget = kReadAgainFor);

}  // namespace orbelind::catalogue
