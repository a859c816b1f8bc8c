// Turns the lists that states declare into constant tables. Only state_machine_th uses this.
#pragma once

#include <array>
#include <memory>
#include <span>

#include "quib/smx/state.h"

namespace quib::smx::detail {

struct node;

struct active_state {
    const node* tables = nullptr;
    std::unique_ptr<state> object;
};

struct edge {
    int id;
    active_state (*fire)(sf::isystem& host, const event& cause);
};

struct event_dispatcher {
    int id;
    void (*call)(sf::isystem& host, state& current, const event& handled, int id);
};

struct node {
    std::span<const edge> edges;
    std::span<const event_dispatcher> dispatchers;
};

// flattened<list<>, A, list<B, C>>::type is list<A, B, C>.
template <class Done, class... Rest>
struct flattened {
    using type = Done;
};
template <class... Done, class Next, class... Rest>
struct flattened<list<Done...>, Next, Rest...> : flattened<list<Done..., Next>, Rest...> {};
template <class... Done, class... Inner, class... Rest>
struct flattened<list<Done...>, list<Inner...>, Rest...> : flattened<list<Done...>, Inner..., Rest...> {};

template <class List>
using flat = typename flattened<list<>, List>::type;

template <class System, class State, class... Cause>
active_state enter(sf::isystem& host, const Cause&... cause);

template <class System, class Event, class Target>
active_state fire(sf::isystem& host, const event& cause) {
    return enter<System, Target>(host, static_cast<const Event&>(cause));
}

template <class System, class State, class Event>
void call(sf::isystem& host, state& current, const event& handled, int id) {
    if constexpr (std::is_same_v<Event, any_event>)
        static_cast<State&>(current).on_event(static_cast<System&>(host), handled, id);
    else
        static_cast<State&>(current).on_event(static_cast<System&>(host), static_cast<const Event&>(handled));
}

template <class System, class... Events, class... Targets>
constexpr std::array<edge, sizeof...(Events)> edges_of(list<transition<Events, Targets>...>) {
    return {edge{Events::id, &fire<System, Events, Targets>}...};
}

template <class System, class State, class... Events>
constexpr std::array<event_dispatcher, sizeof...(Events)> dispatchers_of(list<Events...>) {
    return {event_dispatcher{Events::id, &call<System, State, Events>}...};
}

template <class System, class State>
const node& node_of() {
    static const auto edges = edges_of<System>(flat<typename State::transitions>());
    static const auto dispatchers = dispatchers_of<System, State>(flat<typename State::handles>());
    static const node tables{edges, dispatchers};
    return tables;
}

template <class System, class State, class... Cause>
active_state enter(sf::isystem& host, const Cause&... cause) {
    return {&node_of<System, State>(), std::unique_ptr<state>(new State(static_cast<System&>(host), cause...))};
}

}  // namespace quib::smx::detail
