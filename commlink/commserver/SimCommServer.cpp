#include "commserver/SimCommServer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

#include "talvo/sim/TalvoModule.h"
#include "talvo/sim/ZeiDevice.h"

namespace {

constexpr uint32_t COMM_RESULT_NO_LINK = 0x0101;   // the request names no link of the server
constexpr uint32_t COMM_RESULT_MALFORMED = 0x0004; // count above 64 or data that disagree with it

bool IsM7(uint32_t family) { return family == COMM_FAMILY_M7; }
bool IsN1M(uint32_t family) { return family == COMM_FAMILY_N1M; }
// Where a link's I/O table begins in the memory that MemoryRead serves.
uint32_t TableAddress(uint32_t family) { return IsN1M(family) ? 268 : 270; }

} // namespace

// Makes one link for each device whose platform has a matching link family. Ids run from 1 without
// gaps, because a skipped device uses none: platforms 2, 7 and 10 give link 1 and link 2. The
// first link becomes the default choice.
SCommServerConfig DefaultCommServerConfig(const talvo::sim::SScenario& scenario) {
    SCommServerConfig config;
    uint32_t id = 1;
    for (const talvo::sim::SDeviceSpec& d : scenario.devices) {
        if (d.family != 0) continue;
        uint32_t family = 0;
        switch (d.platform) {
        case 2: family = COMM_FAMILY_M5_A; break;
        case 4: family = COMM_FAMILY_M7; break;
        case 10: family = COMM_FAMILY_N1M; break;
        // Continues the device loop, not the switch, and does so before an id is taken.
        default: continue;
        }
        SCommLinkConfig link;
        link.id = id++;
        link.name = d.nodeName.value_or("Link " + std::to_string(link.id));
        link.family = family;
        link.device = d.mac;
        config.links.push_back(link);
    }
    if (!config.links.empty()) config.defaultChoice = config.links.front().id;
    return config;
}

// Fills a local configuration and hands it over only at the very end, so `out` is untouched on
// failure. Missing optional keys get defaults; "id" and "device" are required in each link.
bool ParseCommServerConfig(const std::string& text, SCommServerConfig& out, std::string& error) {
    // Parsing with exceptions turned off yields a discarded value for bad text, which the next
    // line tests.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "not a JSON object";
        return false;
    }
    SCommServerConfig config;
    try {
        for (const auto& l : j.value("links", nlohmann::json::array())) {
            SCommLinkConfig link;
            link.id = l.at("id").get<uint32_t>();
            // Zero is reserved: the next-link request uses it both to ask for the first link and
            // to report the end of the list.
            if (link.id == 0) throw std::runtime_error("link id 0 is not a link");
            link.name = l.value("name", "Link " + std::to_string(link.id));
            link.family = l.value("family", COMM_FAMILY_M5_A);
            if (!talvo::sim::ParseMac(l.at("device").get<std::string>(), link.device))
                throw std::runtime_error("link " + std::to_string(link.id) + ": bad device address");
            for (const auto& b : l.value("ioTable", nlohmann::json::array())) link.ioTable.push_back(b.get<uint8_t>());
            if (link.ioTable.size() > COMM_MAX_ITEM_DATA) throw std::runtime_error("ioTable too long");
            const auto f = l.value("faults", nlohmann::json::object());
            link.faults.failAccess = f.value("failAccess", false);
            link.faults.failReads = f.value("failReads", false);
            link.faults.failCode = f.value("failCode", 0x0102u);
            link.faults.slowReplyMs = f.value("slowReplyMs", 0u);
            link.faults.dropAtRequest = f.value("dropAtRequest", 0u);
            link.faults.oversizeReads = f.value("oversizeReads", false);
            config.links.push_back(link);
        }
        for (const auto& c : j.value("selectChoices", nlohmann::json::array()))
            config.selectChoices.push_back(c.get<uint32_t>());
        config.defaultChoice = j.value("defaultChoice", config.links.empty() ? 0u : config.links.front().id);
        if (j.contains("ratePeriodMs")) {
            const auto& r = j.at("ratePeriodMs");
            if (!r.is_array() || r.size() != config.ratePeriodMs.size())
                throw std::runtime_error("ratePeriodMs needs 6 values");
            // At least 1 ms, so that a registration's due time moves forward after each read.
            for (size_t i = 0; i < config.ratePeriodMs.size(); ++i)
                config.ratePeriodMs[i] = std::max<uint32_t>(1, r[i].get<uint32_t>());
        }
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    out = std::move(config);
    return true;
}

CSimCommServer::CSimCommServer(talvo::sim::CSimulator& plant, SCommServerConfig config)
    : plant_(plant), config_(std::move(config)) {}

// Stopped here and not left to the base class, because the members that the handlers use are
// destroyed as soon as this destructor has finished.
CSimCommServer::~CSimCommServer() { Stop(); }

// A table given in the configuration is used as it is. Otherwise one is built from the device's
// modules, and positions without a module stay 0. N1M links use two bytes per slot of base 0, so
// slot 3 fills bytes 6 and 7; the others use one byte per slot and eleven per base, so base 1 slot
// 3 is byte 14.
std::vector<uint8_t> CSimCommServer::TableOf(const SCommLinkConfig& link) {
    if (!link.ioTable.empty()) return link.ioTable;
    std::vector<uint8_t> table(IsN1M(link.family) ? 64 : 100, 0);
    plant_.WithDevice(link.device, [&](talvo::sim::CZeiDevice& device) {
        for (const auto& [base, slot] : device.ModuleAddresses()) {
            const talvo::sim::CTalvoModule* m = device.Module(base, slot);
            const bool talvo = m != nullptr && m->IsTalvo();
            if (IsN1M(link.family)) {
                const size_t i = size_t(slot) * 2;
                if (base != 0 || i + 1 >= table.size()) continue;
                table[i] = talvo ? 0x38 : 0x21;
                table[i + 1] = talvo ? 0x01 : 0x00;
            } else {
                // A slot above 10 would land in the next base's row: base 0 slot 11 has the same
                // index as base 1 slot 0.
                if (slot < 0 || slot > 10 || base < 0) continue;
                const size_t i = size_t(base) * 11 + size_t(slot);
                // With 100 bytes the last place is base 9 slot 0, index 99; modules beyond it are
                // left out.
                if (i >= table.size()) continue;
                table[i] = talvo ? (IsM7(link.family) ? 0x1A : 0x51) : 0x20;
            }
        }
    });
    return table;
}

// Builds the tables before the endpoint opens, so the first request already finds them. They are a
// snapshot: a module changed in the plant later does not show until the next Start.
bool CSimCommServer::Start(const std::string& dir, std::string& error) {
    {
        std::lock_guard<std::recursive_mutex> g(ServerLock());
        tables_.clear();
        for (const SCommLinkConfig& link : config_.links) tables_[link.id] = TableOf(link);
    }
    return IPCServer::Start(dir, IPC_COMM_SERVER_ENDPOINT, error);
}

// Points into config_.links, so the result must not be kept across a change to that vector; null
// for an unknown id.
SCommLinkConfig* CSimCommServer::FindLink(uint32_t id) {
    for (SCommLinkConfig& l : config_.links)
        if (l.id == id) return &l;
    return nullptr;
}

// Queued choices are used up in order, one per select request; once they are gone, the default
// choice answers.
void CSimCommServer::PushSelectChoice(uint32_t linkId) {
    std::lock_guard<std::recursive_mutex> g(ServerLock());
    config_.selectChoices.push_back(linkId);
}

// Replaces the whole set of faults, including what was left of a running dropAtRequest count. An
// unknown link is ignored.
void CSimCommServer::SetLinkFaults(uint32_t linkId, const SCommLinkFaults& faults) {
    std::lock_guard<std::recursive_mutex> g(ServerLock());
    if (SCommLinkConfig* l = FindLink(linkId)) l->faults = faults;
}

void CSimCommServer::SetRatePeriods(const std::array<uint32_t, 6>& periods) {
    std::lock_guard<std::recursive_mutex> g(ServerLock());
    config_.ratePeriodMs = periods;
    // Makes each registration due at the next OnIdle, so the new periods apply at once and not
    // after the old ones have run out.
    for (SRegistration& r : registrations_) r.dueMs = 0;
}

std::vector<SCommAccess> CSimCommServer::Accesses() {
    std::lock_guard<std::recursive_mutex> g(ServerLock());
    return std::vector<SCommAccess>(accesses_.begin(), accesses_.end());
}

void CSimCommServer::SetAccessRecordLimit(size_t limit) {
    std::lock_guard<std::recursive_mutex> g(ServerLock());
    accessLimit_ = limit;
    while (accesses_.size() > accessLimit_) accesses_.pop_front();
}

void CSimCommServer::ClearAccesses() {
    std::lock_guard<std::recursive_mutex> g(ServerLock());
    accesses_.clear();
}

// Counted by OnRequest before the body is unpacked, so messages with a bad body are included.
uint32_t CSimCommServer::MessageCount(uint16_t id) {
    std::lock_guard<std::recursive_mutex> g(ServerLock());
    auto it = counts_.find(id);
    return it == counts_.end() ? 0 : it->second;
}

size_t CSimCommServer::Registrations() {
    std::lock_guard<std::recursive_mutex> g(ServerLock());
    return registrations_.size();
}

// One list over all connections: a link attached by two of them appears twice.
std::vector<uint32_t> CSimCommServer::AttachedLinks() {
    std::lock_guard<std::recursive_mutex> g(ServerLock());
    std::vector<uint32_t> out;
    for (const auto& [conn, links] : attached_) out.insert(out.end(), links.begin(), links.end());
    return out;
}

// Sent once per connection, whatever the number of its links. A connection keeps its entry after
// detaching its last link and is still reached until it disconnects.
void CSimCommServer::BroadcastMessage(const std::vector<uint8_t>& message) {
    std::lock_guard<std::recursive_mutex> g(ServerLock());
    for (const auto& [conn, links] : attached_) SendAsync(conn, message);
}

// The registrations must go too, or OnIdle would keep sending to a connection that no longer
// exists.
void CSimCommServer::OnDisconnected(ConnId conn) {
    attached_.erase(conn);
    std::erase_if(registrations_, [conn](const SRegistration& r) { return r.conn == conn; });
}

// Carries out one read or write on the plant and leaves the outcome in the block itself. Both
// ModuleRequest and OnIdle come through here, so configured faults affect direct and periodic
// reads alike.
void CSimCommServer::Perform(SCommLinkConfig& link, CRequestBlock& block) {
    const uint8_t count = block.count;
    // Tested before the request is checked, so a failing link gives its own code even for a
    // malformed request. With failReads alone, writes still go through.
    if (link.faults.failAccess || (link.faults.failReads && block.requestKind == COMM_REQ_READ)) {
        block.resultCode = link.faults.failCode;
        block.data.assign(count, 0);
        return;
    }
    if (count > COMM_MAX_CHUNK || (block.requestKind == COMM_REQ_WRITE && block.data.size() != count) ||
        (block.requestKind != COMM_REQ_READ && block.requestKind != COMM_REQ_WRITE)) {
        block.resultCode = COMM_RESULT_MALFORMED;
        block.data.assign(count, 0);
        return;
    }
    const uint16_t address = uint16_t(block.address & 0xFFFF);
    if (block.requestKind == COMM_REQ_READ) {
        std::vector<uint8_t> data(count, 0);
        block.resultCode = plant_.ModuleRead(link.device, block.base, block.slot, address, count, data.data());
        // A failed read returns zeros, not whatever part was filled in before the failure.
        if (block.resultCode != 0) data.assign(count, 0);
        // Adds 8 bytes while block.count stays the same: a read of 16 then carries 24 bytes, for
        // testing how a client copes.
        if (link.faults.oversizeReads) data.resize(size_t(count) + 8, 0xEE);
        block.data = std::move(data);
    } else {
        block.resultCode = plant_.ModuleWrite(link.device, block.base, block.slot, address, block.data.data(), count);
    }
}

// Answers from the link's table without asking the plant. Failures are reported in the reply value
// alone, with no response message.
IPCServer::SReply CSimCommServer::MemoryRead(const uint8_t* message, size_t length) {
    SReply reply;
    CMemoryReadMsg msg;
    if (!msg.Unpack(message, length)) return reply;
    SCommLinkConfig* link = FindLink(msg.linkId);
    if (link == nullptr || link->faults.failAccess) {
        reply.value = link == nullptr ? COMM_RESULT_NO_LINK : link->faults.failCode;
        return reply; // no response: the read failed
    }
    const std::vector<uint8_t>& table = tables_[link->id];
    CMemoryDataMsg response;
    response.list = msg.list;
    for (CMemoryItem& item : response.list.items) {
        const uint32_t from = TableAddress(link->family);
        for (size_t i = 0; i < item.data.size(); ++i) {
            // Added in 64 bits so that a high address cannot wrap round into the table. Bytes
            // outside it read as 0: four bytes from 268 on a link whose table starts at 270 give
            // 0, 0, table[0], table[1].
            const uint64_t at = uint64_t(item.address) + i;
            item.data[i] = (item.memoryKind == 21 && at >= from && at - from < table.size()) ? table[at - from] : 0;
        }
    }
    reply.response = response.Pack();
    return reply;
}

IPCServer::SReply CSimCommServer::ModuleRequest(ConnId, const uint8_t* message, size_t length) {
    SReply reply;
    CModuleRequestMsg msg;
    if (!msg.Unpack(message, length)) return reply;
    SCommLinkConfig* link = FindLink(msg.linkId);
    if (accessLimit_ > 0) {
        if (accesses_.size() >= accessLimit_) accesses_.pop_front();
        accesses_.push_back(SCommAccess{msg.linkId, msg.block.requestKind, msg.block.base, msg.block.slot,
                                        uint16_t(msg.block.address), msg.block.count, msg.waitFlag});
    }
    CModuleResultMsg response;
    response.block = msg.block;
    if (link == nullptr) {
        response.block.resultCode = COMM_RESULT_NO_LINK;
    } else {
        if (link->faults.dropAtRequest > 0 && --link->faults.dropAtRequest == 0) {
            reply.dropConnection = true;
            return reply;
        }
        Perform(*link, response.block);
        reply.delayMs = link->faults.slowReplyMs;
    }
    reply.value = response.block.resultCode;
    reply.response = response.Pack();
    return reply;
}

// Accepts only reads of a size that Perform would take, and only for a known link. Nothing is read
// here; OnIdle does that.
IPCServer::SReply CSimCommServer::Register(ConnId conn, const uint8_t* message, size_t length) {
    SReply reply;
    CRegisterMsg msg;
    if (!msg.Unpack(message, length)) return reply;
    if (FindLink(msg.linkId) == nullptr || msg.block.requestKind != COMM_REQ_READ || msg.block.count > COMM_MAX_CHUNK)
        return reply; // refused: registration 0
    SRegistration r;
    r.conn = conn;
    r.linkId = msg.linkId;
    r.requestHandle = msg.requestHandle;
    r.registration = nextRegistration_++;
    // Skips 0 when the counter wraps, because 0 tells the client that it was refused.
    if (nextRegistration_ == 0) nextRegistration_ = 1;
    r.block = msg.block;
    r.dueMs = 0; // the first read at once
    registrations_.push_back(std::move(r));
    // Taken from the stored element, since `r` has been moved from.
    reply.value = registrations_.back().registration;
    return reply;
}

// Works in two stages: the three messages with a structured body unpack themselves in their
// handlers, and the rest share the simple form with two parameters, which is unpacked once between
// the switches.
IPCServer::SReply CSimCommServer::OnRequest(ConnId conn, uint8_t, const uint8_t* message, size_t length) {
    SReply reply;
    uint16_t id = 0;
    if (!IPCMessage::PeekId(message, length, id)) return reply;
    ++counts_[id];
    IPCSimpleMessage simple(id);
    switch (id) {
    case COMM_MSG_MEMORY_READ: return MemoryRead(message, length);
    case COMM_MSG_MODULE_REQUEST: return ModuleRequest(conn, message, length);
    case COMM_MSG_REGISTER: return Register(conn, message, length);
    default: break;
    }
    if (!simple.Unpack(message, length)) return reply;
    switch (id) {
    case COMM_MSG_SELECT_LINK:
        if (!config_.selectChoices.empty()) {
            reply.value = config_.selectChoices.front();
            config_.selectChoices.pop_front();
        } else {
            reply.value = config_.defaultChoice;
        }
        break;
    case COMM_MSG_NEXT_LINK: {
        // Walks the links in configured order. With links 1, 2 and 3, a parameter of 0 gives 1, 1
        // gives 2, and 3 gives 0 for the end; an unknown id also gives 0.
        auto it = config_.links.begin();
        if (simple.param1 != 0) {
            it = std::find_if(config_.links.begin(), config_.links.end(),
                              [&](const SCommLinkConfig& l) { return l.id == simple.param1; });
            if (it != config_.links.end()) ++it;
        }
        reply.value = it == config_.links.end() ? 0 : it->id;
        break;
    }
    case COMM_MSG_LINK_NAME:
        if (SCommLinkConfig* l = FindLink(simple.param1)) {
            IPCGetStringResp name(COMM_MSG_LINK_NAME);
            name.text = l->name;
            reply.response = name.Pack();
        }
        break;
    case COMM_MSG_ATTACH:
        if (FindLink(simple.param1)) attached_[conn].insert(simple.param1);
        break;
    case COMM_MSG_DETACH: {
        auto& links = attached_[conn];
        if (auto it = links.find(simple.param1); it != links.end()) links.erase(it);
        break;
    }
    case COMM_MSG_PROPERTY:
        if (SCommLinkConfig* l = FindLink(simple.param1); l && simple.param2 == COMM_PROPERTY_FAMILY)
            reply.value = l->family;
        break;
    case COMM_MSG_UNREGISTER:
        // The connection is compared as well, so a client can end only its own registrations.
        std::erase_if(registrations_,
                      [&](const SRegistration& r) { return r.conn == conn && r.registration == simple.param2; });
        break;
    default: // 2, 5 (dialogs), 19 (hello) and anything else: acknowledged
        break;
    }
    return reply;
}

// Performs the registered reads that are due and returns the milliseconds until the next one, at
// most 50 and at least 1. At 1000 with the nearest due time 1020, it returns 20.
int CSimCommServer::OnIdle(int64_t nowMs) {
    int64_t next = nowMs + 50;
    for (SRegistration& r : registrations_) {
        if (r.dueMs > nowMs) {
            next = std::min(next, r.dueMs);
            continue;
        }
        // Rate codes beyond the table use its last period: with six periods, code 9 is treated as
        // 5.
        const size_t code = std::min<size_t>(r.block.rateCode, config_.ratePeriodMs.size() - 1);
        // Counted from now and not from the missed due time, so a late call causes one read and no
        // burst to catch up.
        r.dueMs = nowMs + config_.ratePeriodMs[code];
        next = std::min(next, r.dueMs);
        SCommLinkConfig* link = FindLink(r.linkId);
        // Perform overwrites data and result code, so it gets a copy and the registered request
        // stays as the client sent it.
        CRequestBlock block = r.block;
        if (link)
            Perform(*link, block);
        else
            block.resultCode = COMM_RESULT_NO_LINK;
        CPeriodicDataMsg notice;
        notice.requestHandle = r.requestHandle;
        notice.block = block;
        // A failure is reported at each due read, not just the first. failedLast then makes the
        // next good read go out even if its data equal the last delivered.
        if (block.resultCode != 0) {
            notice.noticeType = COMM_NOTICE_READ_FAILED;
            r.failedLast = true;
        } else {
            // New data: on the first read, after a failed one, and whenever they change.
            if (r.delivered && !r.failedLast && block.data == r.last) continue;
            notice.noticeType = COMM_NOTICE_NEW_DATA;
            r.last = block.data;
            r.delivered = true;
            r.failedLast = false;
        }
        SendAsync(r.conn, notice.Pack());
    }
    return int(std::max<int64_t>(1, next - nowMs));
}
