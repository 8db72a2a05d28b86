// The program before an update, as the restart sees it: it holds a listening
// single-instance socket, an open SQLite file and a pooled HTTP connection,
// installs the release its service offers and execs the installed version.
//
//   restart_old_program DATA_DIR SOCKET DB API_BASE PUBKEY
#include "runtime/runtime.hpp"
#include "updater/check.hpp"
#include "updater/endpoint.hpp"
#include "updater/install_update.hpp"
#include "updater/package_install.hpp"
#include "updater/restart.hpp"

#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

int listen_on(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);  // not close-on-exec, as a careless library would leave it
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0) {
    return -1;
  }
  return fd;
}

// Whether one of our descriptors is a TCP connection (the client's pooled
// one), so that the restart has one to leave behind.
bool holds_tcp_connection() {
  std::set<std::string> inodes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      // sl local remote state queues timer retransmits uid timeout inode
      std::istringstream fields(line);
      std::string field[10];
      for (auto& f : field) fields >> f;
      if (field[3] != "0A" && inodes.contains(field[9])) return true;  // 0A: listening
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tv;
  if (argc != 6) return 2;
  const std::filesystem::path data_dir = argv[1];
  if (listen_on(argv[2]) < 0) return 3;
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[3], &db) != SQLITE_OK ||
      sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr) !=
          SQLITE_OK) {
    return 4;
  }

  runtime::Runtime runtime;
  bool restart = false;
  updater::UpdateManager::Parts parts{
      .dictation_busy = [] { return false; },
      .clock = std::make_shared<runtime::SystemClock>(),
      .install = [&](updater::Release release,
                     std::string package) -> runtime::Task<std::expected<void, std::string>> {
        co_return updater::install_package(data_dir, release.version, package, std::nullopt);
      },
      .restart = [&] { restart = true; }};
  updater::UpdateManager manager(
      {.api_base = argv[4], .pubkey = argv[5], .current_version = "0.3.1", .arch = updater::build_arch()},
      std::move(parts));
  auto status = runtime::block_on(runtime, updater::check_for_update(manager));
  if (!std::holds_alternative<updater::status::Available>(status)) return 5;
  auto installed = runtime::block_on(runtime, updater::install_update(manager));
  if (!installed || !restart) {
    std::fprintf(stderr, "install: %s\n", installed ? "no restart" : installed.error().c_str());
    return 6;
  }
  // As the program does once its loop has ended: the runtime stops, the
  // connection pool and the database stay open.
  runtime.shutdown();
  if (!holds_tcp_connection()) {
    std::fprintf(stderr, "no HTTP connection open before the restart\n");
    return 7;
  }
  updater::exec_update(updater::current_executable(data_dir));
}
