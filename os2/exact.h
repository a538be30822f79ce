// Exact names: the second way into a drive, for copies between two programs of ours
// that must leave a tree as it was (names byte for byte, file types, modes, times to
// the nanosecond, owners, extended attributes, sizes past 4 GiB, holes).
//
// Principles of operation
//  - Every call takes base, an OS/2 path resolved with the layer's OS/2 rules (so a
//    user's C:\Foo finds foo), which must name a directory, and rel, a part below it:
//    names separated by '/', each compared exactly (no case folding, no trailing full
//    stops or blanks dropped, any byte but '/' and NUL). A name "", "." or ".." is
//    refused (EINVAL); rel "" is base itself.
//  - Confinement as everywhere in the layer: each step is walked from the drive's root
//    handle with O_NOFOLLOW and the *at calls. A link on the way (any name but the
//    last) is followed only when it leads to a directory inside the drive; the last
//    name is never followed: an entry that is a link is described, replaced or made as
//    the link itself.
//  - The host path (the drive's directory, base and rel) may be at most PATH_MAX - 1
//    bytes and each name NAME_MAX: longer is ENAMETOOLONG.
//  - Calls return 0 or an errno value (positive), for the caller to say why in words
//    (strerror). They print nothing. On failure their outputs are left unchanged.
//  - A file or link arrives under a private temporary name beside its destination
//    (created O_EXCL | O_NOFOLLOW, mode 0600, a name nobody can guess) and takes the
//    destination's name only when it is complete, with its metadata set.
//  - Test hook: the prefix directory may hold a file "commitfaults", one exact name per
//    line; right after osxcommit has put a file of such a name in place, the first
//    byte of its data is flipped (its modification time stays), so that a check of the
//    copy after its commit has something to find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The endings of the names a copy takes beside its destination: a copy being written
// or kept, and a kept copy's record (see osxkeep).
#define OSX_PARTSUFFIX ".qmpart"
#define OSX_KEEPSUFFIX ".qmkeep"

enum {
    OSX_FILE = 1,    // regular file
    OSX_DIR = 2,
    OSX_LINK = 3,    // symbolic link
    OSX_OTHER = 4,   // FIFO, device, socket: described, never opened
};

// A user extended attribute: name without "user.". The layer's own entry (hidden,
// system, archive) is never listed; it travels in osxmeta.attr.
struct osxattr {
    std::string name, value;
};

struct osxmeta {
    int type;                  // OSX_*
    uint32_t mode;             // the permission bits, st_mode & 07777
    int64_t mtime;             // last modification, seconds since the epoch
    uint32_t mtimens;          // and its nanoseconds
    uint64_t size;             // a file: bytes; a link: length of its text; else 0
    uint32_t uid, gid;         // numeric owner and group at this end
    std::string owner, group;  // their names here, "" when the id has none
    std::string target;        // a link: its text, byte for byte
    uint32_t attr;             // OS/2 attribute word (read-only, hidden, system, archive,
                               // directory); 0 for a link or OSX_OTHER
    uint64_t dev, ino;         // identity: a tree walk enters each directory once
    uint32_t nlink;
};

// The entry rel itself (a link is described, not followed). 0, or ENOENT, ENOTDIR,
// EINVAL, ENAMETOOLONG, EACCES.
int osxstat(const char *base, const std::string &rel, osxmeta *m);
// Every entry of the directory rel with its description, "." and ".." left out, in
// byte order of the names. The directory is opened from the walk, never by a path
// string. An entry that goes away while it is listed is left out. ENOTDIR when rel is
// no directory (a link to one included).
int osxlist(const char *base, const std::string &rel,
            std::vector<std::pair<std::string, osxmeta>> *ents);
// The user extended attributes of a file or directory, in byte order of their names;
// none for a link or OSX_OTHER, none on a file system without them.
int osxxattrs(const char *base, const std::string &rel, std::vector<osxattr> *xa);

// ---- reading a file ----
struct osxfile;   // an open file; opaque
// Opens the regular file rel for reading, never through a link (ELOOP), never a
// directory (EISDIR), a FIFO, device or socket (EINVAL), with its description in *m.
int osxopen(const char *base, const std::string &rel, osxfile **f, osxmeta *m);
// The next extent of data at or after off: [*data, *end). 0, or ENXIO when no data
// follows off. A file system that can't tell holes from data gives one extent from off
// to the end of the file.
int osxextent(osxfile *f, uint64_t off, uint64_t *data, uint64_t *end);
// Up to n bytes at off into buf, *got of them (fewer only at the end of the file).
int osxread(osxfile *f, uint64_t off, void *buf, size_t n, size_t *got);
void osxclose(osxfile *f);

// ---- writing a file ----
struct osxnew;    // a copy being written; opaque
// Starts the copy of rel: a new private file beside it. Missing parent directories
// are made (mode 0700 until their own metadata is set); a parent that exists as
// something else fails ENOTDIR. A destination that is a directory (EISDIR) or a
// read-only file (EACCES: no owner write permission, the layer's rule, root included)
// is refused here already.
int osxcreate(const char *base, const std::string &rel, osxnew **h);
// Writes n bytes at off; what is never written stays a hole.
int osxwrite(osxnew *h, uint64_t off, const void *buf, size_t n);
// Reads back what the copy holds (a kept copy's bytes, to check them): as osxread.
int osxpread(osxnew *h, uint64_t off, void *buf, size_t n, size_t *got);
// Finishes the copy and puts it in place of the destination: its size set to m->size
// (the end may be a hole), its user extended attributes made exactly xa, the OS/2
// bits hidden, system and archive from m->attr, then, when this process is root, its
// owner and group (by name when the name exists here, else the numeric id; otherwise
// the copy stays this user's), its permission bits m->mode (the set-id bits only as
// root), its modification time to the nanosecond, an fsync, and a rename over the
// destination (a file or a link there is replaced as a name, never written through).
// A destination that has become a directory or a read-only file is refused (EISDIR,
// EACCES) and the copy removed. The handle is freed either way.
int osxcommit(osxnew *h, const osxmeta *m, const std::vector<osxattr> &xa);
// Removes the copy (by its name) and frees the handle.
void osxdiscard(osxnew *h);

// ---- directories and links ----
// Makes the directory rel and its missing parents (mode 0700 while being filled). An
// existing directory is fine; an existing entry of another kind fails EEXIST (the last
// name) or ENOTDIR (a parent).
int osxmkdir(const char *base, const std::string &rel);
// Sets the metadata of an existing entry, to be called for a directory after its
// contents: a directory or file gets its extended attributes (exactly xa), its OS/2
// bits, owner and group (as root), permission bits and modification time as
// osxcommit gives a file; a link only its owner and group (as root) and its
// modification time. OSX_OTHER: EINVAL.
int osxsetmeta(const char *base, const std::string &rel, const osxmeta *m,
               const std::vector<osxattr> &xa);
// Makes rel a symbolic link with the exact text m->target, under a private temporary
// name first, its owner (as root) and modification time set, then renamed over the
// destination: a file or link there is replaced (a read-only file is refused,
// EACCES), a directory never (EISDIR). Missing parents are made as for osxcreate.
int osxsymlink(const char *base, const std::string &rel, const osxmeta *m);

// ---- kept copies: resuming inside a file ----
// Keeps the unfinished copy h for a later transfer of the same file: cut to keptlen,
// renamed to ".LEAF.qmpart" beside its destination (a long name is shortened and
// marked with a hash of the whole), with a record ".LEAF.qmkeep" holding the copy's
// device, inode, size and name and the caller's n bytes rec, written as a new private
// file and renamed into place. Whatever stood at either name is replaced as a name,
// never written through. Frees h, also on failure (the copy is then removed).
int osxkeep(osxnew *h, uint64_t keptlen, const void *rec, size_t n);
// Takes up the kept copy of rel, if there is one to trust: the record a regular
// private file of this user with one link, the copy a regular file this program made
// and alone holds (osowncopy: one link, this user's, mode 0600, the recorded device
// and inode) of the recorded size. The copy is renamed to a fresh private name,
// checked again to be the same file, and returned in *h ready for writing at its end,
// *keptlen its length and *rec the caller's record bytes; the record is removed. A
// record or copy that fails any test is removed by its name (a directory there is
// left alone) and ENOENT returned: the file then goes whole.
int osxresume(const char *base, const std::string &rel, osxnew **h, uint64_t *keptlen,
              std::string *rec);
