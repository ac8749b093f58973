#include "guarded_copy.h"

#include <csetjmp>
#include <csignal>
#include <cstring>

namespace {

// Where a fault in the copy under way returns to; null while none is.
sigjmp_buf* volatile fault_return = nullptr;

void on_bus_error(int signal_number)
{
    if (fault_return != nullptr)
        siglongjmp(*fault_return, 1);
    // A fault outside a guarded copy is a fault of the program itself.
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void install_handler()
{
    static bool installed = false;
    if (installed)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_bus_error;
    // SIGBUS stays unblocked in the handler, so the jump out of it needs no
    // saved signal mask, and a copy costs no system call.
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
    installed = true;
}

} // namespace

bool copy_guarded(void* to, const void* from, std::size_t count)
{
    install_handler();
    sigjmp_buf here;
    if (sigsetjmp(here, 0) != 0) {
        fault_return = nullptr;
        return false;
    }
    fault_return = &here;
    std::memcpy(to, from, count);
    fault_return = nullptr;
    return true;
}
