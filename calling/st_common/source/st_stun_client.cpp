#include "st_common/st_stun_client.h"

st_stun_client::st_stun_client(const std::string& local_address, quib::sf::event_queue& owner) : owner_(owner) {
    bool ok = true;  // a failure shows in the detection's result
    client_.initialize(local_address, 0, this, ok);
}
