#pragma once

#include "CorvanelSync/Records/RecordName.h"
#include "CorvanelSync/Transport/SyncEvent.h"
#include "CorvanelSync/Transport/SyncRecord.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace corvanel {

// What a record transport calls back: the sync engine. Transports hold it through a std::weak_ptr and call
// it from their own threads, one call at a time per transport, without holding any lock of theirs. While it
// handles a call it may queue work on the calling transport but must not wait for that transport's send,
// fetch or stop, which wait for the call to end.
class SyncTransportDelegate {
public:
    virtual ~SyncTransportDelegate() = default;

    // The current content of a record about to be sent; none when the record has nothing to send, and the
    // transport then sends nothing for that name.
    virtual std::optional<SyncRecord> record(const RecordName& name) = 0;
    // The records of several names in their order, each handed to `take` as soon as it is built (none for
    // a name with nothing to send), until `take` answers false. The delegate may build some ahead on
    // threads of its own; by default each is one call of `record`.
    using TakeRecord = std::function<bool(std::size_t index, std::optional<SyncRecord> record)>;
    virtual void records(const std::vector<RecordName>& names, const TakeRecord& take) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (!take(i, record(names[i])))
                return;
    }
    // One event; the transport goes on only after it returns.
    virtual void handle(const SyncEvent& event) = 0;
    // Records of a fetch under way, read before the batches ahead of theirs are delivered: the delegate may
    // begin on them on threads of its own, and must return at once. They are delivered later in the same
    // fetch, each as told here, unless the fetch ends before; until their delivery their files may go at
    // any moment. By default nothing is done.
    virtual void comingUp(const std::vector<SyncRecord>& records) { (void)records; }
};

} // namespace corvanel
