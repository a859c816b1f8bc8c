// One PCMU call through a real SIP server, beside the same call between two stock phones.

#include <fstream>
#include <thread>

#include "call_fixture/client.h"
#include "figure.h"
#include "test_media/baresip.h"

namespace {

using namespace call_fixture;
using namespace std::chrono_literals;
using test_media::baresip;
using test_media::cpu_seconds;

const voice_service::options pcmu_only{
    .rules = plain_phone_rules, .settings = "UseRTPCodecSpeexNB = 0\nUseRTPCodecSpeexWB = 0\nUseRTPCodecG711a = 0"};

/// The stock phones, registered.
class stock_pair {
public:
    stock_pair() {
        if (!service_.await_sip_log("plain_a is here") || !service_.await_sip_log("plain_b is here"))
            throw std::runtime_error("the stock phones did not register");
    }

    void connect() const {
        caller_.command("dial", "plain_b");
        if (!caller_.await_event("CALL_ESTABLISHED")) throw std::runtime_error("no call: " + caller_.output());
    }
    void hang_up() const {
        caller_.command("hangup");
        if (!caller_.await_event("CALL_CLOSED") || !callee_.await_event("CALL_CLOSED"))
            throw std::runtime_error("the call did not end: " + caller_.output());
    }
    pid_t caller() const { return caller_.id(); }

private:
    baresip start(const std::string& user) const {
        const test_support::scoped_variable preload("LD_PRELOAD", test_support::built_file("lib/libno_delay.so"));
        return baresip(service_.plain_account(user));
    }

    voice_service service_{pcmu_only};
    baresip caller_ = start("plain_a");
    baresip callee_ = start("plain_b");
};

using gauge = double (*)(pid_t);

/// Calls made and ended before the measured one in the rows of a phone that has run for a day.
constexpr int calls_of_a_day = 100;

template <gauge Measure, int earlier_calls = 0>
double our_caller() {
    const voice_service service(pcmu_only);
    // The stock phones' players go nowhere, so ours do too, rather than into a sound file.
    constexpr auto nowhere = softphone::speaker::null;
    softphone caller(service, "alice", 400, false, nowhere), callee(service, "bob", 700, false, nowhere);
    for (int call = 0; call < earlier_calls; ++call) {
        caller.tell("call bob");
        callee.answer();
        caller.tell("hangup");
        caller.expect("state 11:");
        callee.expect("state 11:");
    }
    caller.tell("call bob");
    callee.answer();
    return Measure(caller.id());
}

template <gauge Measure, int earlier_calls = 0>
double stock_caller() {
    const stock_pair phones;
    for (int call = 0; call < earlier_calls; ++call) {
        phones.connect();
        phones.hang_up();
    }
    phones.connect();
    return Measure(phones.caller());
}

constexpr auto settling_time = 1s;

// A call takes under 1 % of a core, in a machine whose load swings from second to second, so a few seconds of it are
// mostly noise on both sides: the window is long, and the rounds many.
double percent_of_a_core(pid_t process) {
    constexpr auto measured_time = 8s;
    std::this_thread::sleep_for(settling_time);
    const double before = cpu_seconds(process);
    std::this_thread::sleep_for(measured_time);
    return 100 * (cpu_seconds(process) - before) / measured_time.count();
}

double resident_mebibytes(pid_t process) {
    std::this_thread::sleep_for(settling_time);
    std::ifstream sizes("/proc/" + std::to_string(process) + "/statm");
    double all_pages = 0, resident_pages = 0;
    sizes >> all_pages >> resident_pages;
    return resident_pages * static_cast<double>(getpagesize()) / (1 << 20);
}

// What each process adds: the pages that it has written and shares with no other.
double private_mebibytes(pid_t process) {
    std::this_thread::sleep_for(settling_time);
    std::ifstream rollup("/proc/" + std::to_string(process) + "/smaps_rollup");
    for (std::string field; rollup >> field;) {
        double kibibytes = 0;
        if (field == "Private_Dirty:" && rollup >> kibibytes) return kibibytes / 1024;
    }
    throw std::runtime_error("no private pages in the rollup of " + std::to_string(process));
}

double our_whole_setup() {
    const voice_service service(pcmu_only);
    const auto answer = [](vokla_service* self, const event& seen) {
        if (seen.code != vokla_ev_incoming_call) return;
        vokla_process_incoming_call(self, seen.call);
        vokla_accept_in_call(self, seen.call);
    };
    client caller(service, "alice"), callee(service, "bob", {.on_event = answer});

    const call placed = caller.create_call("bob");
    return 1000 * bench::seconds([&] {
               placed(vokla_make_call);
               placed.reaches(vokla_state_connected);
           });
}

// The P2P engine begins each job after 10 ms. Five follow one another: the caller's relay allocation, and at each
// end the gathering of candidates and its STUN query.
double our_setup() {
    constexpr double fixed_waits_ms = 5 * 10;
    return our_whole_setup() - fixed_waits_ms;
}

double stock_setup() {
    const stock_pair phones;
    return 1000 * bench::seconds([&] { phones.connect(); });
}

const bench::figure call_cpu("call_cpu", "% of a core", our_caller<percent_of_a_core>, stock_caller<percent_of_a_core>,
                             bench::at_most(1.0));
const bench::figure call_cpu_after_a_day("call_cpu_after_100_calls", "% of a core",
                                         our_caller<percent_of_a_core, calls_of_a_day>,
                                         stock_caller<percent_of_a_core, calls_of_a_day>, bench::at_most(1.0));
const bench::figure call_memory("call_memory", "MiB", our_caller<resident_mebibytes>, stock_caller<resident_mebibytes>,
                                bench::at_most(1.5), {.at_least = 3});
const bench::figure call_memory_after_a_day("call_memory_after_100_calls", "MiB",
                                            our_caller<resident_mebibytes, calls_of_a_day>,
                                            stock_caller<resident_mebibytes, calls_of_a_day>, bench::at_most(1.5),
                                            {.at_least = 3});
const bench::figure call_private_memory("call_private_memory", "MiB", our_caller<private_mebibytes>,
                                        stock_caller<private_mebibytes>, bench::reported, {.at_least = 3});
const bench::figure call_setup("call_setup", "ms", our_setup, stock_setup, bench::at_most(2.0), {.at_least = 9});
const bench::figure call_setup_total("call_setup_total", "ms", our_whole_setup, stock_setup, bench::reported,
                                     {.at_least = 9});

}  // namespace
