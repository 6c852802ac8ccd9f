#pragma once

#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelSync/Tests/Encryption/KeyringSandbox.h"
#include "Platform/Postgres/PostgresConnection.h"
#include "Platform/Tests/ChildProgram.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvanel::test {

// The output and exit status of a program run to its end.
struct ProgramRun {
    int status = -1;
    std::string output; // standard output and error together
};

// Runs a program to its end with `env`, feeding it nothing on standard input.
inline ProgramRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const ChildCommand command(argv, env);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = startChild(command, {devNull, out[1], out[1]}, false);
    if (devNull >= 0)
        ::close(devNull);
    ::close(out[1]);
    ProgramRun run;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            run.output.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A PostgreSQL cluster of the test's own: initdb with SCRAM passwords into a temporary folder, its socket
// there, a free loopback port with TLS from a CA made by openssl, and an administrator role of its own.
// Under root the server runs as `nobody` through setpriv (PostgreSQL refuses root), in folders it owns.
// It never touches the machine's own clusters, and is stopped by its postmaster's pid. One per test suite:
// a start costs a second or two.
class PostgresCluster {
public:
    // A user made by scripts/sync-server-setup.
    struct User {
        std::string role;
        std::string password;
        std::string database;
    };

    static constexpr const char* administrator = "corvanel_admin";

    PostgresCluster() = default;
    ~PostgresCluster() { stop(); }
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Why a cluster cannot run here, or none when one can.
    static std::optional<std::string> unavailable() {
        if (bindir().empty())
            return std::string("pg_config is not installed (scripts/bootstrap installs postgresql-15)");
        for (const char* program : {"initdb", "pg_ctl", "postgres"})
            if (::access((bindir() + "/" + program).c_str(), X_OK) != 0)
                return std::string(program) + " is not installed (scripts/bootstrap installs postgresql-15)";
        if (::access((bindir() + "/psql").c_str(), X_OK) != 0)
            return std::string("psql is not installed (scripts/bootstrap installs postgresql-15)");
        for (const char* program : {"/usr/bin/openssl", "/usr/bin/python3"})
            if (::access(program, X_OK) != 0)
                return std::string(program) + " is not installed (scripts/bootstrap installs it)";
        if (::geteuid() == 0 && (::access("/usr/bin/setpriv", X_OK) != 0 || !::getpwnam("nobody")))
            return std::string("running as root needs setpriv and the user nobody");
        return std::nullopt;
    }

    // The folder of PostgreSQL's programs, from pg_config.
    static const std::string& bindir() {
        static const std::string folder = [] {
            if (::access("/usr/bin/pg_config", X_OK) != 0)
                return std::string();
            ProgramRun run = runProgram({"/usr/bin/pg_config", "--bindir"}, {"PATH=/usr/bin:/bin"});
            std::string path = run.output.substr(0, run.output.find('\n'));
            return run.status == 0 ? path : std::string();
        }();
        return folder;
    }

    // Throws std::runtime_error with the step that failed and its output.
    void start() {
        namespace fs = std::filesystem;
        // pg_ctl leaves the postmaster an orphan: it becomes this process's child, to be reaped here.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        // The server's user must pass through the test's folder, and every folder above it, to reach its own.
        fs::permissions(folder_.path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        if (::geteuid() == 0)
            for (fs::path above = folder_.path().parent_path(); above != above.root_path();
                 above = above.parent_path())
                if ((fs::status(above).permissions() & fs::perms::others_exec) == fs::perms::none)
                    throw std::runtime_error("nobody cannot pass through " + above.string() +
                                             ": set TMPDIR to a folder others may pass through");
        for (const char* sub : {"data", "socket", "tls", "log"})
            fs::create_directory(folder_.path() / sub);
        port_ = freePort();
        writeFile("admin-password", adminPassword_ + "\n");
        writeFile("passfile", std::string("*:*:*:") + administrator + ":" + adminPassword_ + "\n");
        fs::permissions(path("passfile"), fs::perms::owner_read | fs::perms::owner_write);
        makeCertificates();
        hand(path("data"));
        hand(path("socket"));
        hand(path("log"));
        hand(path("admin-password"));
        for (const char* file : {"tls/server.crt", "tls/server.key"})
            hand(path(file));
        fs::permissions(path("data"), fs::perms::owner_all);

        must("initdb", asServer({bindir() + "/initdb", "-D", path("data"), "-U", administrator,
                                 "--pwfile=" + path("admin-password"), "--auth=scram-sha-256", "-E", "UTF8",
                                 "--locale=C", "--no-sync", "--no-instructions"}));
        {
            std::ofstream conf(path("data/postgresql.conf"), std::ios::app);
            conf << "listen_addresses = '127.0.0.1'\nport = " << port_ << "\nunix_socket_directories = '"
                 << path("socket") << "'\nssl = on\nssl_cert_file = '" << path("tls/server.crt")
                 << "'\nssl_key_file = '" << path("tls/server.key")
                 << "'\nfsync = off\nfull_page_writes = off\nshared_buffers = 16MB\n"
                    "max_connections = 40\nmax_wal_size = 256MB\n";
        }
        {
            std::ofstream hba(path("data/pg_hba.conf"), std::ios::trunc);
            hba << "local all all scram-sha-256\nhostssl all all 127.0.0.1/32 scram-sha-256\n";
        }
        startServer();
    }

    // Starts the server again after `kill` or a stop. On a loaded machine the old server's last process can
    // still be leaving, holding its shared memory, and a postmaster refuses to start beside it: the start is
    // tried again until one succeeds, for as long as a daemon is given to come up.
    void startServer() {
        ProgramRun run;
        waitUntilReady([&] {
            run = asServer({bindir() + "/pg_ctl", "-D", path("data"), "-l", path("log/server.log"), "-w", "-t",
                            "120", "start"});
            return run.status == 0;
        });
        if (run.status != 0) {
            // What the server said of it is in its log, not in pg_ctl's output.
            std::ifstream log(path("log/server.log"));
            std::string line, tail;
            while (std::getline(log, line))
                tail = tail.size() > 4000 ? line + "\n" : tail + line + "\n";
            run.output += "\nserver log:\n" + tail;
        }
        must("pg_ctl start", run);
        postmaster_ = readPostmasterPid();
        if (postmaster_ <= 0)
            throw std::runtime_error("the postmaster's pid could not be read");
    }

    // `pg_ctl restart` in fast mode: every connection is cut, the server comes back at once.
    void restart() {
        must("pg_ctl restart",
             asServer({bindir() + "/pg_ctl", "-D", path("data"), "-l", path("log/server.log"), "-w", "-t",
                       "120", "-m", "fast", "restart"}));
        postmaster_ = readPostmasterPid();
    }

    // SIGKILL of the postmaster and of every backend it had, as a crash of the server's machine would end
    // them.
    void kill() {
        if (postmaster_ <= 0)
            return;
        // Stopped first, so that no backend it forks between the listing and the kill outlives it: one that
        // did kept the shared memory, and the next start refused to run beside it.
        ::kill(postmaster_, SIGSTOP);
        // The signal is only sent: a postmaster running on another processor forks on until it takes it.
        waitUntilReady([&] { return stateOf(postmaster_) == 'T'; });
        std::vector<pid_t> backends = childrenOf(postmaster_);
        ::kill(postmaster_, SIGKILL);
        for (pid_t backend : backends)
            ::kill(backend, SIGKILL);
        waitGone(postmaster_);
        for (pid_t backend : backends)
            waitGone(backend);
        // Any process of the old server that still maps its shared memory (one the listing missed) would
        // keep the next start from running beside it: it goes too.
        waitUntilReady([&] {
            std::vector<pid_t> holders = holdersOfSharedMemory();
            for (pid_t holder : holders)
                ::kill(holder, SIGKILL);
            return holders.empty();
        });
        postmaster_ = -1;
    }

    // A fast shutdown, waited for by the postmaster's pid.
    void stop() {
        if (postmaster_ <= 0)
            return;
        ::kill(postmaster_, SIGINT);
        waitGone(postmaster_);
        postmaster_ = -1;
    }

    // A new user by scripts/sync-server-setup, as an administrator would make one.
    User addUser(const std::string& name) {
        ProgramRun run = setup({name});
        if (run.status != 0)
            throw std::runtime_error("sync-server-setup failed: " + run.output);
        auto at = run.output.find("password: ");
        if (at == std::string::npos)
            throw std::runtime_error("sync-server-setup printed no password: " + run.output);
        std::string password = run.output.substr(at + 10, run.output.find('\n', at) - at - 10);
        return {name, password, "corvanel_" + name};
    }

    // scripts/sync-server-setup with these arguments, as the administrator.
    ProgramRun setup(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"/bin/bash", std::string(CORVANEL_SCRIPTS) + "/sync-server-setup"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runProgram(argv, adminEnv());
    }

    // One statement through psql as the administrator: its unaligned rows. Throws when it fails.
    std::string psql(const std::string& database, const std::string& sql) {
        ProgramRun run = runProgram(
            {bindir() + "/psql", "-X", "-q", "-tA", "-v", "ON_ERROR_STOP=1", "-d", database, "-c", sql},
            adminEnv());
        if (run.status != 0)
            throw std::runtime_error("psql failed: " + run.output);
        return run.output;
    }

    // Connection parameters for the socket, as `user`.
    platform::PostgresParameters socketParameters(const User& user) const {
        platform::PostgresParameters parameters;
        parameters.host = path("socket");
        parameters.port = port_;
        parameters.database = user.database;
        parameters.user = user.role;
        parameters.password = platform::SecureString(user.password.begin(), user.password.end());
        parameters.sslMode = "disable";
        return parameters;
    }
    // Over TLS on the loopback port, verified in full against the cluster's CA.
    platform::PostgresParameters tlsParameters(const User& user) const {
        platform::PostgresParameters parameters = socketParameters(user);
        parameters.host = "127.0.0.1";
        parameters.sslMode = "verify-full";
        parameters.sslRootCertificate = caFile();
        return parameters;
    }

    std::string socketFolder() const { return path("socket"); }
    std::uint16_t port() const { return port_; }
    std::string caFile() const { return path("tls/ca.crt"); }
    // A CA that signed nothing of this server.
    std::string otherCaFile() {
        if (!std::filesystem::exists(path("tls/other.crt")))
            must("openssl other CA",
                 runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                             "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", path("tls/other.key"),
                             "-out", path("tls/other.crt"), "-days", "2", "-subj", "/CN=Another test CA"},
                            env()));
        return path("tls/other.crt");
    }
    const std::filesystem::path& folder() const { return folder_.path(); }
    pid_t postmaster() const { return postmaster_; }
    std::string serverLog() const {
        std::ifstream in(path("log/server.log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

    void writeFile(const std::string& name, const std::string& content) {
        std::ofstream(path(name), std::ios::trunc) << content;
    }

    static std::vector<std::string> env() { return {"PATH=/usr/bin:/bin", "LC_ALL=C"}; }
    // PostgreSQL's own folder comes first on the path: the distribution's psql is a wrapper that looks over
    // every cluster of the machine before it runs the real one, which cost more than each statement it ran.
    std::vector<std::string> adminEnv() const {
        return {"PATH=" + bindir() + ":/usr/bin:/bin",
                "LC_ALL=C",
                "PGHOST=" + path("socket"),
                "PGPORT=" + std::to_string(port_),
                "PGUSER=" + std::string(administrator),
                "PGPASSFILE=" + path("passfile"),
                "PGDATABASE=postgres"};
    }

    static std::string serverUser() {
        if (::geteuid() == 0)
            return "nobody";
        const passwd* self = ::getpwuid(::geteuid());
        return self ? self->pw_name : "";
    }

    // Under root, the server's programs run as nobody.
    ProgramRun asServer(std::vector<std::string> argv) const {
        if (::geteuid() == 0)
            argv.insert(argv.begin(),
                        {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
        return runProgram(argv, env());
    }

    static void hand(const std::string& file) {
        if (::geteuid() != 0)
            return;
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            throw std::runtime_error("could not hand " + file + " to nobody");
    }

    static void must(const std::string& step, const ProgramRun& run) {
        if (run.status != 0)
            throw std::runtime_error(step + " failed (" + std::to_string(run.status) + "): " + run.output);
    }

    void makeCertificates() {
        std::ofstream(path("tls/server.ext")) << "subjectAltName = DNS:localhost, IP:127.0.0.1\n";
        must("openssl CA",
             runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", path("tls/ca.key"), "-out",
                         path("tls/ca.crt"), "-days", "2", "-subj", "/CN=Corvanel test CA"},
                        env()));
        must("openssl request",
             runProgram({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", path("tls/server.key"), "-out",
                         path("tls/server.csr"), "-subj", "/CN=localhost"},
                        env()));
        must("openssl sign",
             runProgram({"/usr/bin/openssl", "x509", "-req", "-in", path("tls/server.csr"), "-CA",
                         path("tls/ca.crt"), "-CAkey", path("tls/ca.key"), "-CAcreateserial", "-out",
                         path("tls/server.crt"), "-days", "2", "-extfile", path("tls/server.ext")},
                        env()));
        std::filesystem::permissions(path("tls/server.key"), std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_write);
    }

    static std::uint16_t freePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error("no free loopback port");
        }
        ::close(fd);
        return ntohs(address.sin_port);
    }

    pid_t readPostmasterPid() const {
        std::ifstream in(path("data/postmaster.pid"));
        pid_t pid = -1;
        in >> pid;
        return pid;
    }

    static std::vector<pid_t> childrenOf(pid_t parent) {
        std::vector<pid_t> children;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t ppid = 0;
            rest >> state >> ppid;
            if (ppid == parent)
                children.push_back(std::stoi(name));
        }
        return children;
    }

    // The processes that map the server's System V shared memory segment, whose key the postmaster left in
    // its pid file (its seventh line), as "/SYSV<key in hex>" in their memory maps; none without a key.
    std::vector<pid_t> holdersOfSharedMemory() const {
        std::ifstream pidFile(path("data/postmaster.pid"));
        std::string line;
        for (int number = 1; number <= 7 && std::getline(pidFile, line); ++number)
            if (number < 7)
                line.clear();
        unsigned long key = 0;
        if (!(std::istringstream(line) >> key) || key == 0)
            return {};
        char mark[32];
        std::snprintf(mark, sizeof mark, "/SYSV%08lx", key);
        std::vector<pid_t> holders;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || isGone(std::stoi(name)))
                continue;
            std::ifstream maps(entry.path() / "maps");
            for (std::string mapped; std::getline(maps, mapped);)
                if (mapped.find(mark) != std::string::npos) {
                    holders.push_back(std::stoi(name));
                    break;
                }
        }
        return holders;
    }
    // The state letter of a process's /proc stat line (R, S, T, Z...); 0 when it is gone.
    static char stateOf(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
    }
    // Gone, or a zombie: the postmaster is pg_ctl's child, and this process its subreaper, so it reaps what
    // it can and takes a zombie it cannot reap as gone.
    static bool isGone(pid_t pid) {
        ::waitpid(pid, nullptr, WNOHANG);
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        const char state = stateOf(pid);
        return state == 0 || state == 'Z';
    }
    static void waitGone(pid_t pid) {
        waitUntilReady([&] { return isGone(pid); });
    }

    TemporaryFolder folder_;
    std::string adminPassword_ =
        "admin-" + std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr));
    std::uint16_t port_ = 0;
    pid_t postmaster_ = -1;
};

} // namespace corvanel::test
