// A file server played on this machine: a FUSE file system over a folder that adds a set delay
// to every read request, as a network round trip would, and counts the requests and the most in
// flight at once. Reads go past the page cache (direct I/O), so that each read a program makes
// is one request, and many are served at once (up to 128 threads, the kernel's max_background
// raised to 128), as a server grants a client many outstanding requests.
//
// usage: orbelind-share FOLDER MOUNTPOINT DELAY_MS   (in the foreground; fusermount3 -u to end)
//
// Reading MOUNTPOINT/.share-stats gives "requests N\nin_flight_max M\nbytes B\n" since the last
// time it was read, and starts the counts again; that read itself is not counted. Reading
// MOUNTPOINT/.share-trace gives a line a request since the last time it was read: its start and
// end in microseconds, its offset and its length.
#define FUSE_USE_VERSION 314
#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the callbacks share, handed to them by libfuse.
struct Share {
  std::string folder;
  std::chrono::microseconds delay{0};
  std::atomic<long> requests{0};
  std::atomic<long> inFlight{0};
  std::atomic<long> inFlightMax{0};
  std::atomic<long> bytes{0};
  struct Request {
    long start, end;  // microseconds
    off_t offset;
    size_t size;
  };
  std::mutex traceMutex;
  std::vector<Request> trace;
  std::string traceText;  // the trace as last handed out
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
};

Share& share() {
  return *static_cast<Share*>(fuse_get_context()->private_data);
}
constexpr const char* kStats = "/.share-stats";
constexpr std::size_t kStatsSize = 4096;
constexpr const char* kTrace = "/.share-trace";
constexpr std::size_t kTraceSize = std::size_t{1} << 30;
constexpr std::uint64_t kStatsHandle = static_cast<std::uint64_t>(-1);
constexpr std::uint64_t kTraceHandle = static_cast<std::uint64_t>(-2);

std::string real(const char* path) {
  return share().folder + path;
}

int getattrOp(const char* path, struct stat* info, fuse_file_info* /*file*/) {
  if (std::strcmp(path, kStats) == 0) {
    *info = {};
    info->st_mode = S_IFREG | 0444;
    info->st_nlink = 1;
    info->st_size = kStatsSize;
    return 0;
  }
  if (std::strcmp(path, kTrace) == 0) {
    *info = {};
    info->st_mode = S_IFREG | 0444;
    info->st_nlink = 1;
    info->st_size = kTraceSize;
    return 0;
  }
  return ::lstat(real(path).c_str(), info) == 0 ? 0 : -errno;
}

int readdirOp(const char* path, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/,
              fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/) {
  DIR* dir = ::opendir(real(path).c_str());
  if (dir == nullptr) return -errno;
  while (const dirent* entry = ::readdir(dir))
    fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  ::closedir(dir);
  return 0;
}

int openOp(const char* path, fuse_file_info* file) {
  file->direct_io = 1;
  if (std::strcmp(path, kStats) == 0) {
    file->fh = kStatsHandle;
    return 0;
  }
  if (std::strcmp(path, kTrace) == 0) {
    file->fh = kTraceHandle;
    return 0;
  }
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = ::open(real(path).c_str(), O_RDONLY);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int readOp(const char* /*path*/, char* into, size_t size, off_t offset, fuse_file_info* file) {
  Share& counts = share();
  if (file->fh == kTraceHandle) {
    const std::lock_guard lock(counts.traceMutex);
    if (offset == 0) {
      counts.traceText.clear();
      for (const Share::Request& r : counts.trace) {
        counts.traceText += std::to_string(r.start) + ' ' + std::to_string(r.end) + ' ' +
                            std::to_string(r.offset) + ' ' + std::to_string(r.size) + '\n';
      }
      counts.trace.clear();
    }
    if (static_cast<std::size_t>(offset) >= counts.traceText.size()) return 0;
    return static_cast<int>(counts.traceText.copy(into, size, static_cast<std::size_t>(offset)));
  }
  if (file->fh == kStatsHandle) {
    if (offset != 0) return 0;
    const std::string text = "requests " + std::to_string(counts.requests.exchange(0)) +
                             "\nin_flight_max " + std::to_string(counts.inFlightMax.exchange(0)) +
                             "\nbytes " + std::to_string(counts.bytes.exchange(0)) + "\n";
    return static_cast<int>(text.copy(into, size));
  }
  const auto since = [&] {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - counts.epoch)
                                 .count());
  };
  const long start = since();
  ++counts.requests;
  const long now = ++counts.inFlight;
  for (long seen = counts.inFlightMax.load();
       now > seen && !counts.inFlightMax.compare_exchange_weak(seen, now);) {
  }
  std::this_thread::sleep_for(counts.delay);
  const ssize_t got = ::pread(static_cast<int>(file->fh), into, size, offset);
  --counts.inFlight;
  if (got < 0) return -errno;
  {
    const std::lock_guard lock(counts.traceMutex);
    counts.trace.push_back({start, since(), offset, size});
  }
  counts.bytes += got;
  return static_cast<int>(got);
}

int releaseOp(const char* /*path*/, fuse_file_info* file) {
  if (file->fh != kStatsHandle && file->fh != kTraceHandle) ::close(static_cast<int>(file->fh));
  return 0;
}

void* initOp(fuse_conn_info* connection, fuse_config* config) {
  connection->max_background = 128;
  connection->congestion_threshold = 128;
  config->direct_io = 1;
  config->kernel_cache = 0;
  config->attr_timeout = 60;
  config->entry_timeout = 60;
  return fuse_get_context()->private_data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: orbelind-share FOLDER MOUNTPOINT DELAY_MS\n");
    return 2;
  }
  Share state;
  state.folder = argv[1];
  state.delay = std::chrono::microseconds(static_cast<long>(std::atof(argv[3]) * 1000.0));
  fuse_operations operations{};
  operations.getattr = getattrOp;
  operations.readdir = readdirOp;
  operations.open = openOp;
  operations.read = readOp;
  operations.release = releaseOp;
  operations.init = initOp;
  char program[] = "orbelind-share";
  char option[] = "-o";
  char options[] = "ro,default_permissions";
  char* fuseArgv[] = {program, option, options, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
  fuse* fs = fuse_new(&args, &operations, sizeof operations, &state);
  if (fs == nullptr) return 1;
  if (fuse_mount(fs, argv[2]) != 0) return 1;
  fuse_set_signal_handlers(fuse_get_session(fs));
  fuse_loop_config* config = fuse_loop_cfg_create();
  fuse_loop_cfg_set_max_threads(config, 128);
  fuse_loop_cfg_set_idle_threads(config, 128);
  const int status = fuse_loop_mt(fs, config);
  fuse_loop_cfg_destroy(config);
  fuse_remove_signal_handlers(fuse_get_session(fs));
  fuse_unmount(fs);
  fuse_destroy(fs);
  return status == 0 ? 0 : 1;
}
