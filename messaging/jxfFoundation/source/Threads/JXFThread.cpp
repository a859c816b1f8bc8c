#include "jxf/Threads/JXFThread.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "Diagnostics/JXFCrashHandler.h"
#include "Threads/JXFThreadState.h"
#include "jxf/Diagnostics/JXFStack.h"
#include "jxf/JXFException.h"
#include "jxf/Log/JXFLog.h"
#include "jxf/Log/JXFLogTrace.h"

namespace {

using State = JXFThread::State;

constinit JXFNamedLogger logger{"FNDThreads"};
constinit JXFNamedLogger faultLogger{"JXFThread"};

void check(bool holds, const char* condition, int line) {
    if (holds) return;
    const JXFCheckException failure("Check for \"%s\" failed in %s at line %d\n", condition, __FILE__, line);
    JXF_LOG_ERROR(logger, "%s", failure.userMessage()->c_str());
    throw JXFCheckException(failure);
}

JXFStringPtr traceOf(const JXFExceptionPointers* fault) {
    if (!fault) return JXFStack::getStackTrace();
    return JXFStack::getStackTrace(static_cast<const ucontext_t*>(fault->context),
                                   static_cast<const siginfo_t*>(fault->signalInfo));
}

void runThread(JXFRunnable& body, const char* name) {
    const JXFLogTrace trace(logger.get(), JXFString::make(name), JXFLogLevel::Info, JXFLogTrace::MeasureTimes);
    JXF_LOG_INFO(logger, "New thread %s starts", name);
    try {
        body.run();
    } catch (const JXFThreadInterruptedException&) {
        JXF_LOG_INFO(logger, "Thread %s interrupted", name);
    } catch (const JXFWin32Exception& fault) {
        JXF_LOG_FATAL(faultLogger, "Thread Name: %s \nCall Stack %s", name, traceOf(fault.exceptionPointer())->c_str());
    } catch (const JXFException& exception) {
        JXF_LOG_FATAL(logger, "Thread %s fails\n err::Exception :%s", name, exception.formulateLogMessage()->c_str());
    }
}

/// Makes the calling thread the one that a state describes, for as long as its body runs.
class Registration {
public:
    explicit Registration(State& state) : state_(state) {
        State::current() = &state;
        state.interruptRecord.attach();
        const auto id = JXFThread::getCurrentThreadId();
        JXF_LOG_DEBUG(logger, "Starting thread Name :%s thread id: %i", state.name.c_str(), static_cast<int>(id));

        const JXFMutex::JXFLock lock(state.monitor);
        state.id = id;
        state.monitor.notifyAll();
    }

    ~Registration() {
        state_.interruptRecord.detach();
        State::current() = nullptr;
    }

    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    State& state_;
};

// UBSan objects to the reference to nothing with which the run time presents a forced unwind.
__attribute__((no_sanitize("null"))) void walkThread(State& state, JXFRunnable& body) {
    JXFCrashHandler::prepareThread();
    const Registration registration(state);
    try {
        runThread(body, state.name.c_str());
    } catch (const abi::__forced_unwind&) {
        // From pthread_exit or pthread_cancel; swallowing it would abort the process.
        throw;
    } catch (...) {
        JXF_LOG_FATAL(logger, "Thread Name:%s\nUnknown Exception\nCall Stack %s", state.name.c_str(),
                      JXFStack::getStackTrace()->c_str());
    }
}

bool isCallingThread(const State& state) { return state.handle.get_id() == std::this_thread::get_id(); }

}  // namespace

JXFThread::JXFThread() : JXFThread(nullptr, nullptr, nullptr) {}

JXFThread::JXFThread(const char* name) : JXFThread(nullptr, nullptr, name) {}

JXFThread::JXFThread(Function function, void* argument, const char* name)
    : state_(std::make_shared<State>()), function_(function), argument_(argument) {
    state_->name = name ? name : " ";
    state_->object = this;
}

JXFThread::~JXFThread() {
    if (!state_->handle.joinable()) return;
    // The thread lets go of this object as its last act, so the join is short unless the object is on a stack.
    if (isCallingThread(*state_)) {
        state_->handle.detach();
    } else {
        state_->handle.join();
    }
}

void JXFThread::start(JXFSharedPtr<JXFRunnable> runnable, bool joinable, JXFError& error) {
    if (JXFRunnable* body = runnable.get()) {
        launch(*body, std::move(runnable), joinable, error);
    } else {
        error = JXFCommonErrors::FND_commonInvalidParameter;
    }
}

void JXFThread::start(bool joinable, JXFError& error) { launch(*this, nullptr, joinable, error); }

void JXFThread::launch(JXFRunnable& body, JXFSharedPtr<JXFRunnable> bodyOwner, bool joinable, JXFError& error) {
    jxfInternalInit();
    const std::shared_ptr<State> state = state_;
    const JXFMutex::JXFLock lock(state->monitor);
    check(!created_, "m_thread == 0", __LINE__);

    auto entry = [state, &body, bodyOwner = std::move(bodyOwner),
                  self = keptAliveByThread_ ? jxfRetain(this) : nullptr]() mutable {
        walkThread(*state, body);
        bodyOwner.reset();
        self.reset();
    };
    try {
        state->handle = std::thread(std::move(entry));
    } catch (const std::system_error&) {
        error = JXFCommonErrors::FND_threadInsufficientResources;
        return;
    }
    created_ = true;
    if (!joinable) state->join = State::Join::NotJoinable;
    while (state->id == 0) state->monitor.wait();
}

void JXFThread::join() {
    check(created_, "m_thread != 0", __LINE__);
    if (State::current() == state_.get()) {
        std::fputs(
            "Fatal programmatic error:  attempting to join a thread from within that thread.  Process exiting.\n",
            stderr);
        std::abort();
    }
    {
        const JXFMutex::JXFLock lock(state_->monitor);
        while (state_->join == State::Join::InProgress) state_->monitor.wait();
        if (state_->join != State::Join::NotJoined) return;
        // The destructor of a runnable may come here on the thread itself, after its body has returned.
        if (isCallingThread(*state_)) return;
        state_->join = State::Join::InProgress;
    }
    state_->handle.join();

    const JXFMutex::JXFLock lock(state_->monitor);
    state_->join = State::Join::Joined;
    state_->monitor.notifyAll();
}

void JXFThread::interrupt() {
    check(created_, "m_thread != 0", __LINE__);
    JXF_LOG_DEBUG(logger, "Interrupting %s", state_->name.c_str());

    const JXFMutex::JXFLock lock(state_->monitor);
    if (state_->interrupt != State::Interrupt::None) return;
    if (state_->inCriticalSection) {
        state_->interrupt = State::Interrupt::Deferred;
    } else {
        state_->deliverInterrupt();
    }
}

JXFStringPtr JXFThread::name() const { return JXFString::make(state_->name); }

std::int64_t JXFThread::threadId() const { return state_->id; }

void JXFThread::run() {
    if (function_) result_ = function_(argument_);
}
