// A file server played on this machine: a FUSE file system over a folder that adds a set delay
// to every read request, as a network round trip would, and counts the requests and the most in
// flight at once. Reads go past the page cache (direct I/O), so that each read a program makes
// is one request.
//
// A server takes requests as fast as they come and answers each once its delay is over, so a
// request is not a thread asleep here: a few threads take the requests from the kernel and read
// the bytes at once, and the answers wait in queues, each sent by its own thread when due. With
// a thread asleep in each request, the requests came in no faster than the threads woke, about
// 70 a millisecond on this machine, and a batch of 100 took two delays.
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
#include <fuse3/fuse_lowlevel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr fuse_ino_t kRoot = FUSE_ROOT_ID;
constexpr fuse_ino_t kStats = 2;
constexpr fuse_ino_t kTrace = 3;
constexpr fuse_ino_t kFirstFile = 4;
constexpr const char* kStatsName = ".share-stats";
constexpr const char* kTraceName = ".share-trace";
constexpr std::size_t kStatsSize = 4096;
constexpr std::size_t kTraceSize = std::size_t{1} << 30;
constexpr double kTimeout = 60;
constexpr std::size_t kAnswerers = 8;

// An answer waiting for its delay to be over.
struct Answer {
  Clock::time_point due;
  fuse_req_t request = nullptr;
  std::vector<char> bytes;
  int error = 0;
  long start = 0;
  off_t offset = 0;
  std::size_t size = 0;
};

struct AnswerQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Answer> answers;
};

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
  Clock::time_point epoch = Clock::now();
  // The files of the folder by inode, each name given its inode when first looked up.
  std::mutex namesMutex;
  std::map<std::string, fuse_ino_t> inodes;
  std::vector<std::string> names;
  std::array<AnswerQueue, kAnswerers> queues;
  std::atomic<std::size_t> nextQueue{0};
  std::atomic<bool> stopping{false};

  long since() const {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - epoch).count());
  }
};

Share& share(fuse_req_t request) {
  return *static_cast<Share*>(fuse_req_userdata(request));
}

// The name of a file inode, or empty.
std::string nameOf(Share& state, fuse_ino_t inode) {
  const std::lock_guard lock(state.namesMutex);
  if (inode < kFirstFile || inode - kFirstFile >= state.names.size()) return {};
  return state.names[inode - kFirstFile];
}

bool attributes(Share& state, fuse_ino_t inode, struct stat* info) {
  *info = {};
  if (inode == kStats || inode == kTrace) {
    info->st_mode = S_IFREG | 0444;
    info->st_nlink = 1;
    info->st_size = static_cast<off_t>(inode == kStats ? kStatsSize : kTraceSize);
  } else {
    const std::string path =
        inode == kRoot ? state.folder : state.folder + "/" + nameOf(state, inode);
    if (inode != kRoot && path.size() == state.folder.size() + 1) return false;
    if (::lstat(path.c_str(), info) != 0) return false;
  }
  info->st_ino = inode;
  return true;
}

void lookupOp(fuse_req_t request, fuse_ino_t parent, const char* name) {
  Share& state = share(request);
  if (parent != kRoot || std::strchr(name, '/') != nullptr) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  fuse_ino_t inode = 0;
  if (std::strcmp(name, kStatsName) == 0) {
    inode = kStats;
  } else if (std::strcmp(name, kTraceName) == 0) {
    inode = kTrace;
  } else {
    struct stat info {};
    if (::lstat((state.folder + "/" + name).c_str(), &info) != 0) {
      fuse_reply_err(request, errno);
      return;
    }
    const std::lock_guard lock(state.namesMutex);
    const auto [at, added] = state.inodes.emplace(name, kFirstFile + state.names.size());
    if (added) state.names.emplace_back(name);
    inode = at->second;
  }
  fuse_entry_param entry{};
  entry.ino = inode;
  entry.attr_timeout = kTimeout;
  entry.entry_timeout = kTimeout;
  if (!attributes(state, inode, &entry.attr)) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  fuse_reply_entry(request, &entry);
}

void getattrOp(fuse_req_t request, fuse_ino_t inode, fuse_file_info* /*file*/) {
  struct stat info {};
  if (!attributes(share(request), inode, &info)) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  fuse_reply_attr(request, &info, kTimeout);
}

void readdirOp(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset,
               fuse_file_info* /*file*/) {
  Share& state = share(request);
  if (inode != kRoot) {
    fuse_reply_err(request, ENOTDIR);
    return;
  }
  std::vector<std::string> entries{".", "..", kStatsName, kTraceName};
  if (DIR* dir = ::opendir(state.folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        entries.emplace_back(entry->d_name);
      }
    }
    ::closedir(dir);
  }
  std::vector<char> out(size);
  std::size_t used = 0;
  for (std::size_t i = static_cast<std::size_t>(offset); i < entries.size(); ++i) {
    struct stat info {};
    info.st_ino = i + 1;  // any but 0, which a directory reader passes by: the kernel looks it up
    info.st_mode = S_IFREG;
    const std::size_t need =
        fuse_add_direntry(request, out.data() + used, size - used, entries[i].c_str(), &info,
                          static_cast<off_t>(i + 1));
    if (need > size - used) break;
    used += need;
  }
  fuse_reply_buf(request, out.data(), used);
}

void openOp(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file) {
  Share& state = share(request);
  file->direct_io = 1;
  file->keep_cache = 0;
  if (inode == kStats || inode == kTrace) {
    file->fh = inode;
    fuse_reply_open(request, file);
    return;
  }
  if ((file->flags & O_ACCMODE) != O_RDONLY) {
    fuse_reply_err(request, EROFS);
    return;
  }
  const std::string name = nameOf(state, inode);
  if (name.empty()) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  const int fd = ::open((state.folder + "/" + name).c_str(), O_RDONLY);
  if (fd < 0) {
    fuse_reply_err(request, errno);
    return;
  }
  file->fh = static_cast<std::uint64_t>(fd) + kFirstFile;
  fuse_reply_open(request, file);
}

void readCounts(fuse_req_t request, Share& state, fuse_ino_t which, size_t size, off_t offset) {
  if (which == kTrace) {
    const std::lock_guard lock(state.traceMutex);
    if (offset == 0) {
      state.traceText.clear();
      for (const Share::Request& r : state.trace) {
        state.traceText += std::to_string(r.start) + ' ' + std::to_string(r.end) + ' ' +
                           std::to_string(r.offset) + ' ' + std::to_string(r.size) + '\n';
      }
      state.trace.clear();
    }
    const auto from = std::min(static_cast<std::size_t>(offset), state.traceText.size());
    fuse_reply_buf(request, state.traceText.data() + from,
                   std::min(size, state.traceText.size() - from));
    return;
  }
  if (offset != 0) {
    fuse_reply_buf(request, nullptr, 0);
    return;
  }
  const std::string text = "requests " + std::to_string(state.requests.exchange(0)) +
                           "\nin_flight_max " + std::to_string(state.inFlightMax.exchange(0)) +
                           "\nbytes " + std::to_string(state.bytes.exchange(0)) + "\n";
  fuse_reply_buf(request, text.data(), std::min(size, text.size()));
}

void readOp(fuse_req_t request, fuse_ino_t /*inode*/, size_t size, off_t offset,
            fuse_file_info* file) {
  Share& state = share(request);
  if (file->fh == kStats || file->fh == kTrace) {
    readCounts(request, state, file->fh, size, offset);
    return;
  }
  Answer answer;
  answer.start = state.since();
  answer.due = Clock::now() + state.delay;
  answer.request = request;
  answer.offset = offset;
  answer.size = size;
  ++state.requests;
  const long now = ++state.inFlight;
  for (long seen = state.inFlightMax.load();
       now > seen && !state.inFlightMax.compare_exchange_weak(seen, now);) {
  }
  answer.bytes.resize(size);
  const ssize_t got =
      ::pread(static_cast<int>(file->fh - kFirstFile), answer.bytes.data(), size, offset);
  if (got < 0) {
    answer.error = errno;
    answer.bytes.clear();
  } else {
    answer.bytes.resize(static_cast<std::size_t>(got));
  }
  AnswerQueue& queue = state.queues[state.nextQueue++ % kAnswerers];
  {
    const std::lock_guard lock(queue.mutex);
    queue.answers.push_back(std::move(answer));
  }
  queue.ready.notify_one();
}

// Sends the answers of one queue, each when its delay is over.
void answerLoop(Share& state, AnswerQueue& queue) {
  std::unique_lock lock(queue.mutex);
  for (;;) {
    queue.ready.wait(lock, [&] { return state.stopping || !queue.answers.empty(); });
    if (queue.answers.empty()) return;
    const Clock::time_point due = queue.answers.front().due;
    lock.unlock();
    std::this_thread::sleep_until(due);
    lock.lock();
    Answer answer = std::move(queue.answers.front());
    queue.answers.pop_front();
    lock.unlock();
    if (answer.error != 0) {
      fuse_reply_err(answer.request, answer.error);
    } else {
      fuse_reply_buf(answer.request, answer.bytes.data(), answer.bytes.size());
    }
    --state.inFlight;
    state.bytes += static_cast<long>(answer.bytes.size());
    {
      const std::lock_guard traced(state.traceMutex);
      state.trace.push_back({answer.start, state.since(), answer.offset, answer.size});
    }
    lock.lock();
  }
}

void releaseOp(fuse_req_t request, fuse_ino_t /*inode*/, fuse_file_info* file) {
  if (file->fh >= kFirstFile) ::close(static_cast<int>(file->fh - kFirstFile));
  fuse_reply_err(request, 0);
}

void initOp(void* /*userdata*/, fuse_conn_info* connection) {
  // Many requests of one reader at once, as a server grants a client many outstanding ones.
  connection->max_background = 128;
  connection->congestion_threshold = 128;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: orbelind-share FOLDER MOUNTPOINT DELAY_MS\n");
    return 2;
  }
  Share state;
  state.folder = argv[1];
  while (state.folder.size() > 1 && state.folder.back() == '/')
    state.folder.pop_back();
  state.delay = std::chrono::microseconds(static_cast<long>(std::atof(argv[3]) * 1000.0));
  fuse_lowlevel_ops operations{};
  operations.init = initOp;
  operations.lookup = lookupOp;
  operations.getattr = getattrOp;
  operations.readdir = readdirOp;
  operations.open = openOp;
  operations.read = readOp;
  operations.release = releaseOp;
  char program[] = "orbelind-share";
  char option[] = "-o";
  char options[] = "ro,default_permissions";
  char* fuseArgv[] = {program, option, options, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
  fuse_session* session = fuse_session_new(&args, &operations, sizeof operations, &state);
  if (session == nullptr) return 1;
  if (fuse_session_mount(session, argv[2]) != 0) return 1;
  fuse_set_signal_handlers(session);
  std::vector<std::thread> answerers;
  for (AnswerQueue& queue : state.queues)
    answerers.emplace_back([&state, &queue] { answerLoop(state, queue); });
  fuse_loop_config* config = fuse_loop_cfg_create();
  // The threads that take requests never wait in one: a few keep up with many in flight.
  fuse_loop_cfg_set_max_threads(config, 16);
  fuse_loop_cfg_set_idle_threads(config, 16);
  const int status = fuse_session_loop_mt(session, config);
  fuse_loop_cfg_destroy(config);
  state.stopping = true;
  for (AnswerQueue& queue : state.queues) {
    { const std::lock_guard lock(queue.mutex); }
    queue.ready.notify_all();
  }
  for (std::thread& thread : answerers)
    thread.join();
  fuse_remove_signal_handlers(session);
  fuse_session_unmount(session);
  fuse_session_destroy(session);
  return status == 0 ? 0 : 1;
}
