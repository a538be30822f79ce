// Every sleep of the protocol, in milliseconds, with the reason for it. The peer's
// timing was built around them, so they stay as they are on every link; the test
// time factor of the platform layer shortens them all alike.
#pragma once

enum {
    // ---- sending and receiving a Packet ----
    SEND_BUSY_MS = 100,      // a serial write that was not taken: the line is busy
    SEND_RTX_MS = 5,         // before the Source's retransmission every RTX_EVERY writes
    SEND_PAUSE_MS = 10,      // every PAUSE_EVERY failed writes
    RCV_PAUSE_MS = 10,       // the Source's receive, every PAUSE_EVERY empty reads
    RCV_BADCRC_MS = 10,      // a garbled Packet: let the line settle first

    // ---- connection and negotiation ----
    CONN_EMPTY_MS = 10,      // serial: nothing came, before asking again
    REQ_RETRY_MS = 20,       // a connection request that could not be written
    REQ_WAIT_MS = 10,        // between a request and the look for its reply
    CONN_REPLY_MS = 50,      // Target: between the request and its reply
    REREPLY_MS = 20,         // before a repeated connection reply
    SRC_PROBE_MS = 50,       // after each of the Source's speed probes
    TGT_PROBE_MS = 10,       // after each of the Target's speed probes
    TGT_EMPTY_MS = 10,       // Target listening for probes: nothing came

    // ---- the Target's loop (and a paused blast, which serves like it) ----
    LOOP_START_MS = 300,     // before the first look at the link
    LOOP_NEXT_MS = 1,        // before each receive
    LOOP_EMPTY_MS = 10,      // nothing usable arrived
    FILEDONE_MS = 5,         // a received file closed, before its "Done"

    // ---- a file's data (acknowledged and blast mode) ----
    STARTWAIT_MS = 20,       // the Target creates the file before it answers the start
    CHUNKGAP_MS = 5,         // after each chunk: the Target writes it
    CHUNKGAP_HI_MS = 50,     // the same on the serial link at HI
    PIECE_HI_MS = 10,        // blast, serial link at HI: after each piece, both sides
    VERDICT_OTHER_MS = 10,   // a verdict for another chunk: before waiting again
    NACK_RETRY_MS = 10,      // Target: an asked-for piece did not come, before asking again
    BLASTANSWER_MS = 10,     // Target: before answering LO_SENDEND or LO_BLASTPAUSE
    BLASTLONG_MS = 1000,     // the rest of both sides every BLASTLONGEVERY chunks
    FILEEND_MS = 50,         // before the end-of-file command, so the last chunk is written
    AFTERFILE_MS = 50,       // after each file sent, for the Target
    AFTERFAIL_MS = 5,        // after a failed fetch is reported

    // ---- the transfer thread ----
    QUEUEPOLL_MS = 500,      // how often the feeder looks for a queued group
    PACE_MS = 1000,          // a pause of both sides (LO_BOTHSLEEP and the same here)
    EAASK_MS = 10,           // before each LO_RCVEADATA
    EAJOIN_MS = 100,         // before joining attributes, so the stream file has settled
    MERGEPAUSE_MS = 10,      // Target walk: around the merge of its lists
};
