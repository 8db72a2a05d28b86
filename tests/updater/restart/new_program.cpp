// The installed version after a restart: reports the descriptors it was
// started with and whether it could take the single-instance socket.
//
// Started without arguments; TV_RESTART_SOCKET and TV_RESTART_REPORT name the
// socket and the report file.
#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char**) {
  const char* socket_path = std::getenv("TV_RESTART_SOCKET");
  const char* report_path = std::getenv("TV_RESTART_REPORT");
  if (argc != 1 || !socket_path || !report_path) return 2;

  std::string descriptors;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 3;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(dir)) continue;
    descriptors += std::string(descriptors.empty() ? "" : " ") + entry->d_name;
  }
  ::closedir(dir);

  // A socket file nobody listens on is stale: take its place.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path, sizeof(address.sun_path) - 1);
  const bool someone_listens = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  bool took = false;
  if (!someone_listens) {
    ::unlink(socket_path);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    took = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 4) == 0;
  }

  std::ofstream(report_path) << "fds=" << descriptors << "\nsocket=" << (took ? "taken" : "busy") << "\n";
  return 0;
}
