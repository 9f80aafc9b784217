#include "framework/outer_call.h"

#include "framework/guard.h"

#include <utility>
#include <vector>

namespace fw {
namespace {

struct Calls {
    int depth = 0;
    std::vector<std::function<void()>> deferred;
};

Calls& calls() {
    static Calls instance;
    return instance;
}

}  // namespace

OuterCall::OuterCall() { ++calls().depth; }

OuterCall::~OuterCall() {
    Calls& c = calls();
    if (c.depth == 1) {
        // Still counted as under way: a teardown that asks for another (a plug-in whose
        // destruction closes its editor) puts it at the end of the list, and it runs here too.
        for (size_t i = 0; i < c.deferred.size(); ++i) {
            std::function<void()> teardown = std::move(c.deferred[i]);
            guarded_void(teardown);
        }
        c.deferred.clear();
    }
    --c.depth;
}

bool OuterCall::active() { return calls().depth > 0; }

void OuterCall::defer(std::function<void()> teardown) {
    if (!active()) {
        teardown();
        return;
    }
    calls().deferred.push_back(std::move(teardown));
}

}  // namespace fw
