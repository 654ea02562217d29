#include "jet/writer/host_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "jet/format.h"

namespace orbelind::jet {
namespace {

// Where a commit leaves its count in the header page.
constexpr std::size_t kCommitValueOffset = 0x600;

// Titles of the host's kind: codes (one in two spellings), titles that hold the letters in
// another word, and others.
constexpr std::array<std::string_view, 16> kTitles = {
    "Code promo été", "CODE PROMO ÉTÉ", "Code fournisseur", "Codes fidélité",
    "Décodeur TNT",   "Code 128",       "Encodeur",         "Code éclairage",
    "Accessoires",    "Câbles",         "Promotions",       "Soldes d'hiver",
    "Visserie",       "Outillage",      "Électricité",      "Jardin"};

// splitmix64: the same states for the same seed on every platform.
std::uint64_t nextRandom(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::size_t below(std::uint64_t& random, std::size_t n) {
  return static_cast<std::size_t>(nextRandom(random) % n);
}

CatalogueRow newRow(std::uint64_t& random, std::string_view title) {
  const auto number = static_cast<std::int32_t>(below(random, 100000));
  return {std::string(title), "R" + std::to_string(below(random, 5000)), number};
}

std::string_view anyTitle(std::uint64_t& random) {
  return kTitles[below(random, kTitles.size())];
}

// The next state's rows: some moved to another title, some changed in place, some deleted,
// some added, now and then many to one title.
std::vector<CatalogueRow> edited(std::vector<CatalogueRow> rows, std::uint64_t& random,
                                 std::size_t step) {
  for (int i = 0; i < 20 && !rows.empty(); ++i)
    rows[below(random, rows.size())].titre = std::string(anyTitle(random));
  for (int i = 0; i < 5 && !rows.empty(); ++i)
    rows[below(random, rows.size())].reference = "M" + std::to_string(below(random, 5000));
  const std::size_t deleted = 10 + below(random, 20);
  for (std::size_t i = 0; i < deleted && !rows.empty(); ++i)
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(below(random, rows.size())));
  const std::size_t added = step % 3 == 2 ? 150 : 10 + below(random, 20);
  const std::string_view many = anyTitle(random);
  for (std::size_t i = 0; i < added; ++i)
    rows.push_back(newRow(random, step % 3 == 2 ? many : anyTitle(random)));
  return rows;
}

std::vector<std::uint8_t> written(const std::string& path, const std::vector<CatalogueRow>& rows) {
  {
    CatalogueWriterOptions options;
    options.replaceExisting = true;
    options.createdAt = 45000.0;
    CatalogueWriter writer(path, options);
    for (const CatalogueRow& row : rows)
      writer.add(row);
    writer.finish();
  }
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(path), ignored);
  return bytes;
}

}  // namespace

HostWriter::HostWriter(std::string path, HostWriterOptions options)
    : path_(std::move(path)), random_(options.seed) {
  std::vector<CatalogueRow> rows;
  for (std::uint32_t i = 0; i < options.rows; ++i)
    rows.push_back(newRow(random_, anyTitle(random_)));
  const std::string scratch = path_ + ".state";
  for (std::uint32_t i = 0; i < std::max<std::uint32_t>(options.states, 2); ++i) {
    if (i > 0) rows = edited(rows, random_, i);
    states_.push_back(written(scratch, rows));
    rows_.push_back(rows);
  }
  std::size_t size = 0;
  for (const auto& state : states_)
    size = std::max(size, state.size());
  for (auto& state : states_)
    state.resize(size, 0);
  for (const std::string_view title : kTitles)
    titles_.emplace_back(title);

  {
    std::ofstream out(std::filesystem::path(path_), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(states_[0].data()),
              static_cast<std::streamsize>(states_[0].size()));
    if (!out) throw WriteError(path_ + ": cannot be written");
  }
  file_ = std::fopen(path_.c_str(), "r+b");
  if (file_ == nullptr) throw WriteError(path_ + ": cannot be opened for writing in place");
  // Each write goes to the file as it is made, as a writer's page writes do.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

HostWriter::~HostWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

void HostWriter::writeAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fwrite(bytes, 1, size, file_) != size) {
    throw WriteError(path_ + ": cannot be written in place: " + std::strerror(errno));
  }
}

std::size_t HostWriter::commit() {
  const std::size_t pageSize = kJet3.pageSize;
  const std::size_t next = (current_ + 1) % states_.size();
  const std::vector<std::uint8_t>& from = states_[current_];
  const std::vector<std::uint8_t>& to = states_[next];
  // The pages that differ, neighbours in one write, the writes in a random order.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::size_t pages = 0;
  for (std::size_t page = 1; page * pageSize < to.size(); ++page) {
    if (std::memcmp(from.data() + page * pageSize, to.data() + page * pageSize, pageSize) == 0)
      continue;
    ++pages;
    if (!runs.empty() && runs.back().first + runs.back().second == page) {
      ++runs.back().second;
    } else {
      runs.emplace_back(page, 1);
    }
  }
  for (std::size_t i = runs.size(); i > 1; --i)
    std::swap(runs[i - 1], runs[below(random_, i)]);
  for (const auto& [first, count] : runs)
    writeAt(first * pageSize, to.data() + first * pageSize, count * pageSize);
  // The header last, with the commit's count.
  writeHeader(next);
  current_ = next;
  return pages + 1;
}

void HostWriter::writeHeader(std::size_t i) {
  const std::vector<std::uint8_t>& state = states_[i];
  const std::uint64_t count = ++commits_;
  std::vector<std::uint8_t> header(state.begin(),
                                   state.begin() + static_cast<std::ptrdiff_t>(kJet3.pageSize));
  header[kCommitValueOffset] = static_cast<std::uint8_t>(count & 0xFF);
  header[kCommitValueOffset + 1] = static_cast<std::uint8_t>((count >> 8) & 0xFF);
  writeAt(0, header.data(), header.size());
}

void HostWriter::touch() {
  writeHeader(current_);
  if (std::fflush(file_) != 0)
    throw WriteError(path_ + ": cannot be written in place: " + std::strerror(errno));
}

std::uint64_t HostWriter::run(std::chrono::steady_clock::duration duration,
                              std::chrono::steady_clock::duration pace,
                              const std::atomic<bool>& stop) {
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t made = 0;
  auto due = start;
  while (!stop.load(std::memory_order_relaxed) &&
         std::chrono::steady_clock::now() - start < duration) {
    commit();
    ++made;
    if (pace.count() > 0) {
      due += pace;
      std::this_thread::sleep_until(due);
    }
  }
  return made;
}

void HostWriter::rewrite(std::size_t i, std::size_t chunk) {
  const std::vector<std::uint8_t>& state = states_[i];
  for (std::size_t at = 0; at < state.size(); at += chunk)
    writeAt(at, state.data() + at, std::min(chunk, state.size() - at));
  current_ = i;
}

}  // namespace orbelind::jet
