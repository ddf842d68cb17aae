#include "orvex_melq_store/StoreDump.h"

#include "orvex_melq_store/FixtureFormat.h"

namespace orvex_melq {

namespace {

void writeRecord(std::ostream& out, const FixtureRecord& record) {
    out << formatRecord(record) << '\n';
}

// Subdomains in stored order, each with its values in stored order; one without values is
// written as a subdomain record so that it survives the round trip.
void dumpPcd(Database& db, std::ostream& out) {
    Statement query(db, "SELECT s.domain, s.path, v.key, v.value FROM pcd_subdomain s"
                        " LEFT JOIN pcd_value v ON v.subdomain_id = s.id ORDER BY s.id, v.id");
    while (query.step()) {
        const int domain = static_cast<int>(query.integer(0));
        if (query.isNull(2))
            writeRecord(out, {RecordKind::PcdSubdomain, domain, {query.text(1)}});
        else
            writeRecord(
                out, {RecordKind::PcdValue, domain, {query.text(1), query.text(2), query.text(3)}});
    }
}

// Payloads are declared first, so that their order does not depend on which record names
// them first.
void dumpMelq(Database& db, std::ostream& out) {
    Statement payloads(db, "SELECT name FROM melq_payload ORDER BY id");
    while (payloads.step())
        writeRecord(out, {RecordKind::MelqPayload, 0, {payloads.text(0)}});
    Statement members(db, "SELECT m.collection, p.name FROM melq_member m"
                          " JOIN melq_payload p ON m.payload_id = p.id ORDER BY m.id");
    while (members.step())
        writeRecord(out, {RecordKind::MelqMember, 0, {members.text(0), members.text(1)}});
    Statement values(db, "SELECT p.name, v.key, v.value FROM melq_value v"
                         " JOIN melq_payload p ON v.payload_id = p.id ORDER BY p.id, v.id");
    while (values.step())
        writeRecord(out,
                    {RecordKind::MelqValue, 0, {values.text(0), values.text(1), values.text(2)}});
}

void dumpLaunchPaths(Database& db, std::ostream& out) {
    Statement query(db, "SELECT code, path FROM launch_path ORDER BY id");
    while (query.step())
        writeRecord(out, {RecordKind::LaunchPath, 0, {query.text(0), query.text(1)}});
}

} // namespace

void dumpStore(StoreReader& store, std::ostream& out) {
    Database& db = store.database();
    Transaction snapshot(db, Transaction::Lock::Read);
    dumpPcd(db, out);
    dumpMelq(db, out);
    dumpLaunchPaths(db, out);
    snapshot.commit();
}

} // namespace orvex_melq
