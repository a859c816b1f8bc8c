#include "test_support/stock_servers.h"

#include <unistd.h>

#include <filesystem>

namespace test_support {

void stock_server::start(const command_line& command) {
    process_.emplace(command);
    const bool settled = eventually([this] { return !process_->running() || tcp_stream::connect(where()); });
    if (!settled || !process_->running()) throw std::runtime_error(command.front() + " did not start: " + output());
}

std::string stock_server::configure(std::string text) const {
    constexpr std::string_view mark = "@PORT@";
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), std::to_string(where().port));
    const std::string path = folder_ / "server.conf";
    write_file(path, text);
    return path;
}

microsocks::microsocks(const std::string& user, const std::string& password) {
    command_line command{"microsocks", "-i", where().address, "-p", std::to_string(where().port)};
    if (!user.empty()) command.insert(command.end(), {"-u", user, "-P", password});
    start(command);
}

dante::dante() {
    const std::string users = geteuid() == 0 ? "user.privileged: root\nuser.unprivileged: nobody\n" : "";
    start({"danted", "-p", folder() / "pid", "-f", configure(users + R"(
        logoutput: stderr
        internal: 127.0.0.1 port = @PORT@
        external: 127.0.0.1
        clientmethod: none
        socksmethod: none
        client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }
        socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }
    )")});
}

tinyproxy::tinyproxy(const std::string& user, const std::string& password) {
    std::string text = "Port @PORT@\nListen 127.0.0.1\nTimeout 600\nAllow 127.0.0.0/8\nLogLevel Error\n";
    if (!user.empty()) text += "BasicAuth " + user + ' ' + password + '\n';
    start({"tinyproxy", "-d", "-c", configure(text)});
}

nginx::nginx(const std::string& server_directives) {
    std::filesystem::create_directory(root());
    start({"nginx", "-p", folder().path(), "-e", "stderr", "-c", configure(R"(
        daemon off;
        master_process off;
        pid nginx.pid;
        events {}
        http {
            access_log off;
            sendfile on;
            client_body_temp_path body;
            server {
                listen 127.0.0.1:@PORT@;
                root www;
                location /up/ { dav_methods PUT; create_full_put_path on; client_max_body_size 0; }
    )" + server_directives + "}}")});
}

}  // namespace test_support
