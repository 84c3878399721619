#pragma once
// A body run in a child process under ptrace, stopped at a counted point:
// the N-th system call that changes a file (a write, a flush to the disk, a
// rename, an unlink, an open for writing, ...) of any of its threads, at its
// entry, before the kernel carries it out. There the tracer kills the child,
// or changes files as another program would and lets it go on. A point is
// chosen by count, not by time: the same count lands in the same step of the
// work however loaded the machine is (up to the order of the writer threads).

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace kelvane_test {

// Whether the call, at its entry, changes a file or a folder.
inline bool ChangesFiles(const __ptrace_syscall_info& call) {
  const auto& args = call.entry.args;
  const auto writes = [](unsigned long long flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; };
  switch (call.entry.nr) {
    case SYS_write: case SYS_writev: case SYS_pwrite64: case SYS_pwritev: case SYS_pwritev2:
    case SYS_fsync: case SYS_fdatasync: case SYS_sync_file_range: case SYS_syncfs:
    case SYS_renameat: case SYS_renameat2:
    case SYS_unlinkat: case SYS_linkat: case SYS_mkdirat:
    case SYS_ftruncate: case SYS_truncate: case SYS_fallocate:
    case SYS_copy_file_range: case SYS_sendfile: case SYS_splice:
    case SYS_fchmod: case SYS_fchmodat: case SYS_fchown: case SYS_fchownat:
    case SYS_fsetxattr: case SYS_setxattr: case SYS_lsetxattr: case SYS_utimensat:
      return true;
    case SYS_openat: return writes(args[2]);
    case SYS_ioctl: return args[1] == FICLONE;
    default: break;
  }
#ifdef SYS_open
  // The calls of the old interface, which newer architectures (aarch64)
  // no longer have: there the *at forms above cover them.
  switch (call.entry.nr) {
    case SYS_rename: case SYS_unlink: case SYS_link: case SYS_mkdir:
      return true;
    case SYS_open: return writes(args[1]);
    default: break;
  }
#endif
  return false;
}

struct TTrace {
  bool Traced = false;  // false: ptrace is not allowed here, nothing ran
  int Points = 0;       // calls that change files, up to the stop
  bool Stopped = false;  // the stop point was reached
  int Status = -1;       // the body's exit code, -1 when it was killed
};

// Runs body in a traced child (its result is the exit code); at the
// stopAt-th call that changes files (0: none) atPoint runs in the tracer:
// true kills the child there, false lets it go on.
inline TTrace TracedChild(const std::function<int()>& body, int stopAt = 0,
                          const std::function<bool()>& atPoint = [] { return true; }) {
  TTrace trace;
  const pid_t pid = ::fork();
  if (pid < 0) return trace;
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    ::raise(SIGSTOP);
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    ::waitpid(pid, &status, 0);
    return trace;
  }
  if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL) != 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return trace;
  }
  trace.Traced = true;
  ::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
  bool killed = false;
  for (;;) {
    const pid_t thread = ::waitpid(-1, &status, __WALL);
    if (thread < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (thread != pid) continue;
      trace.Status = WIFEXITED(status) && !killed ? WEXITSTATUS(status) : -1;
      break;
    }
    if (!WIFSTOPPED(status)) continue;
    int signal = WSTOPSIG(status);
    if (signal == (SIGTRAP | 0x80)) {
      signal = 0;
      __ptrace_syscall_info call{};
      if (!killed && ::ptrace(PTRACE_GET_SYSCALL_INFO, thread, sizeof call, &call) > 0 &&
          call.op == PTRACE_SYSCALL_INFO_ENTRY && ChangesFiles(call) && ++trace.Points == stopAt) {
        trace.Stopped = true;
        if (atPoint()) {
          killed = true;
          ::kill(pid, SIGKILL);
          continue;
        }
      }
    } else if (status >> 16 != 0 || signal == SIGSTOP || signal == SIGTRAP) {
      // A new thread's first stop, or an event: nothing to deliver.
      signal = 0;
    }
    ::ptrace(PTRACE_SYSCALL, thread, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
  }
  return trace;
}

}  // namespace kelvane_test
