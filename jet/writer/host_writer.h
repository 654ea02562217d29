#pragma once

// A writer of the host's kind, for the tests and the benchmarks: it changes a catalogue in place
// while readers read it, as the host and other workstations do. The program never links it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "jet/writer/writer.h"

namespace orbelind::jet {

struct HostWriterOptions {
  std::uint32_t rows = 3000;  // in the first state
  std::uint32_t states = 12;  // the states it goes round, the first one again after the last
  std::uint32_t seed = 1;
};

// The catalogue at one path, taken through a ring of states, each a complete catalogue the
// catalogue writer made (every state the same size, the shorter ones ending in unused pages).
// From one state to the next, rows move between titles, rows are added (many at once to one
// title now and then, so that its leaves split) and deleted. A commit writes in place the pages
// where the next state differs (neighbours in one write), the writes in a random order, then the
// header page with the commit value (bytes 0x600-0x601) that counts the commits. Between the
// writes the file is a mix of two states; after a commit it is the next state exactly.
class HostWriter {
 public:
  // Makes the states and writes the first over `path`. Throws WriteError.
  HostWriter(std::string path, HostWriterOptions options);
  ~HostWriter();
  HostWriter(const HostWriter&) = delete;
  HostWriter& operator=(const HostWriter&) = delete;

  [[nodiscard]] std::size_t stateCount() const { return states_.size(); }
  // The bytes of state `i` as the file holds them once a commit left it, the commit value
  // aside (a reader compares results, which it does not change).
  [[nodiscard]] const std::vector<std::uint8_t>& state(std::size_t i) const { return states_[i]; }
  // The rows of state `i`, in stored order.
  [[nodiscard]] const std::vector<CatalogueRow>& rows(std::size_t i) const { return rows_[i]; }
  // The titles the states hold, each once.
  [[nodiscard]] const std::vector<std::string>& titles() const { return titles_; }
  [[nodiscard]] std::size_t current() const { return current_; }
  // Safe to ask while another thread runs the writer.
  [[nodiscard]] std::uint64_t commits() const { return commits_; }

  // Takes the file to the next state. Returns the pages written.
  std::size_t commit();
  // Commits until `stop` is set or `duration` has passed, one every `pace` (none between them
  // with a pace of zero). Returns the commits made.
  std::uint64_t run(std::chrono::steady_clock::duration duration,
                    std::chrono::steady_clock::duration pace, const std::atomic<bool>& stop);
  // Writes the header again with the next commit value and nothing else, as a commit that
  // changed no row would; the bytes are in the file when it returns.
  void touch();
  // Writes the whole of state `i` over the file in place, `chunk` bytes a write, as a copy of
  // another catalogue over it would; the commit value is left as the state has it.
  void rewrite(std::size_t i, std::size_t chunk);

 private:
  void writeAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size);
  // The header of state `i` with the next commit value.
  void writeHeader(std::size_t i);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<std::vector<std::uint8_t>> states_;
  std::vector<std::vector<CatalogueRow>> rows_;
  std::vector<std::string> titles_;
  std::size_t current_ = 0;
  std::atomic<std::uint64_t> commits_ = 0;
  std::uint64_t random_;
};

}  // namespace orbelind::jet
