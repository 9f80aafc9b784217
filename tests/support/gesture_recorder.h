#pragma once
// The host's side of the editor's parameter setter for tests: a parameter set, a setter writing
// into a queue, and the queued events read back as text ("begin edge", "set edge 0.25",
// "end edge") in the order the host would receive them.

#include "src/velto_params.h"

#include "framework/gui.h"
#include "framework/params.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace test {

struct GestureRecorder {
    std::shared_ptr<velto::VeltoParams> params = std::make_shared<velto::VeltoParams>();
    fw::ParamTable table{params->parameter_list()};
    fw::GestureQueue queue;
    fw::ParamSetter setter{table, queue};

    // Drains the queue.
    std::vector<std::string> take() {
        std::vector<std::string> events;
        while (const auto event = queue.try_pop()) {
            std::string id;
            for (size_t i = 0; i < table.size(); ++i) {
                if (table.entry(i).param == event->param) id = table.entry(i).id;
            }
            switch (event->kind) {
                case fw::GestureEvent::Kind::Begin: events.push_back("begin " + id); break;
                case fw::GestureEvent::Kind::Set: events.push_back(set_text(id, event->normalized)); break;
                case fw::GestureEvent::Kind::End: events.push_back("end " + id); break;
            }
        }
        return events;
    }

    // The text of a value event, with the value as the stream writes a float.
    static std::string set_text(const std::string& id, float normalized) {
        std::ostringstream text;
        text << "set " << id << ' ' << normalized;
        return text.str();
    }
};

}  // namespace test
