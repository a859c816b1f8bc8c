/*
 * Runs proxy, SIP and web servers as child processes, so that tests can talk to real ones. A
 * constructor assembles the configuration text, `configure` fills in the endpoint and writes the
 * file, and `start` launches the command and waits until the endpoint accepts a connection;
 * microsocks takes its settings as arguments instead. A constructor that returns therefore leaves
 * a server that can be reached, and one that fails throws with the server's output.
 */
#include "test_support/stock_servers.h"

#include <unistd.h>

#include <filesystem>

namespace test_support {

void stock_server::start(const command_line& command) {
    command_ = command;
    process_.emplace(command);
    // The wait also ends when the process dies, so a rejected configuration fails at once rather
    // than after the whole limit. That makes `settled` true for a dead process too, hence the
    // second look at `running()` below.
    const bool settled = eventually([this] { return !process_->running() || tcp_stream::connect(where()); });
    if (!settled || !process_->running()) throw std::runtime_error(command.front() + " did not start: " + output());
}

// Runs the stored command again without calling `configure`, so the server comes back with the
// same file and port.
void stock_server::restart() {
    process_.reset();
    start(command_);
}

// Writes to one fixed name in the server's folder, so a second call replaces the first file. The
// marks may stand anywhere in the text, including parts that a caller passed in.
std::string stock_server::configure(std::string text) const {
    for (const auto& [mark, value] : {std::pair{std::string_view("@PORT@"), std::to_string(where().port)},
                                      std::pair{std::string_view("@ADDRESS@"), where().address}}) {
        // Searches from the beginning after each replacement until no mark is left, so a value
        // must never contain its own mark. With port 5070, "Port @PORT@" becomes "Port 5070".
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
    }
    std::string path = folder_ / "server.conf";
    write_file(path, text);
    return path;
}

microsocks::microsocks(const std::string& user, const std::string& password) {
    command_line command{"microsocks", "-i", where().address, "-p", std::to_string(where().port)};
    // Without a user there is no authentication at all, and a password given alone is ignored.
    if (!user.empty()) command.insert(command.end(), {"-u", user, "-P", password});
    start(command);
}

dante::dante() {
    // Only root can switch between users, so the two lines are left out for anyone else.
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

// The `-d` option keeps tinyproxy in the foreground. If it went to the background, the process
// that `start` watches would exit and count as a failed start.
tinyproxy::tinyproxy(const std::string& user, const std::string& password) {
    std::string text = "Port @PORT@\nListen 127.0.0.1\nTimeout 600\nAllow 127.0.0.0/8\nLogLevel Error\n";
    if (!user.empty()) text += "BasicAuth " + user + ' ' + password + '\n';
    start({"tinyproxy", "-d", "-c", configure(text)});
}

// `rules` run at the top of `request_route`, before the built-in handling, and must `exit` to keep
// a request from it. `routes` follow the whole script, so they hold complete route blocks. The
// base class gets the address first, because `configure` asks it for the endpoint.
kamailio::kamailio(const std::string& rules, const std::string& routes, const std::string& address)
    : stock_server(address) {
    // An accepted REGISTER stores the sender's address and port in `users` under its user name,
    // and Expires 0 removes them. Later requests look up the callee there and go to that address,
    // or get 404 when there is no entry. The order in `request_route` matters: requests that the
    // server answers itself come before the lookup, and an ACK that belongs to a known transaction
    // ends before it could be forwarded.
    const std::string script = R"cfg(#!KAMAILIO
        debug=1
        children=1
        tcp_children=1
        dns=no
        rev_dns=no
        auto_aliases=no
        disable_sctp=yes
        listen=tcp:@ADDRESS@:@PORT@
        tcp_connection_lifetime=3700
        loadmodule "tm.so"
        loadmodule "sl.so"
        loadmodule "rr.so"
        loadmodule "pv.so"
        loadmodule "textops.so"
        loadmodule "htable.so"
        loadmodule "auth.so"
        loadmodule "uac.so"
        loadmodule "xlog.so"
        modparam("htable", "htable", "users=>size=4")
        modparam("htable", "htable", "counts=>size=4;initval=0")
        modparam("uac", "restore_mode", "none")

        # The keep-alive line has no Via, which would make the server close the connection.
        event_route[core:pre-routing] { if ($rm == "ORSOLOREF") { drop; } }

        route[admit] {
            $sht(users=>$fU) = "sip:" + $si + ":" + $sp + ";transport=tcp";
            sl_send_reply("200", "OK");
            exit;
        }

        route[register] {
            if ($hdr(Expires) == "0") { $sht(users=>$fU) = $null; sl_send_reply("200", "OK"); exit; }
            if (!is_present_hf("Authorization")) { www_challenge("test", "0"); exit; }
            $var(secret) = $fU + ":test:";
            if (pv_www_authenticate("test", "$(var(secret){s.md5})", "1") && $hdr(O-Cookie) =~ "^O=good;") route(admit);
            sl_send_reply("403", "Forbidden");
            exit;
        }

        route[account] {
            sl_send_reply("200", "OK");
            $uac_req(method) = "NOTIFY";
            $uac_req(ruri) = $fu;
            $uac_req(furi) = $fu;
            $uac_req(turi) = $fu;
            $uac_req(callid) = $ci;
            $uac_req(ouri) = $sht(users=>$fU);
            $uac_req(hdrs) = "Event: billing\r\nContent-Type: application/billing+xml\r\n";
            $uac_req(body) = "<balance>5.00</balance>";
            uac_req_send();
            exit;
        }

        route[tokens] {
            append_to_reply("O-Peer-User-Agent: Orsolo Voice,2.0\r\n");
            set_reply_body("<token>relay-token-a</token><token>relay-token-b</token>", "application/orsolo+xml");
            sl_send_reply("401", "Unauthorized");
            exit;
        }

        request_route {
            )cfg" + rules + R"cfg(
            if (method == "REGISTER") route(register);
            if (method == "SUBSCRIBE") route(account);
            if (is_present_hf("O-Need-Token")) route(tokens);
            if (method == "INFO" && $tU == $fU) { sl_send_reply("200", "OK"); exit; }
            if (method == "CANCEL") { t_relay_cancel(); exit; }
            if (method == "ACK" && t_check_trans()) exit;
            if ($sht(users=>$tU) == $null) { sl_send_reply("404", "Not Found"); exit; }
            $du = $sht(users=>$tU);
            if (method == "ACK") { forward(); exit; }
            if (method == "INVITE") append_hf("O-Peer-User-Agent: Orsolo Voice,2.0\r\n");
            t_relay();
        }
    )cfg";
    start({"kamailio", "-DD", "-E", "-m", "32", "-Y", folder().path(), "-f", configure(script + routes)});
}

// The directives land inside the `server` block, whose closing brace and that of `http` are added
// after them, so their own braces must balance. Relative paths such as `www` and `body` resolve
// against the folder given with `-p`. Turning off the daemon and the master process keeps the
// server in the very process that `start` watches.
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
