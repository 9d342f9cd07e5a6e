#pragma once
// The git repository of a plant's history, through libgit2: opened in its folder (never one found
// around it), files read at any revision, commits of whole top-level files, annotated tags, and the
// commits newest first. Failures are `false` with the library's reason in `error`.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct git_repository;

namespace talvo::cli {

struct SGitCommit {
    std::string id;      // 40 hex digits
    int64_t time = 0;    // the commit's time, seconds since the epoch
    std::string author;  // "Name <email>"
    std::string message; // as written
    std::string parent;  // the first parent's id; empty for the first commit
};

struct SGitTag {
    std::string name, commit, tagger, message;
    int64_t time = 0;
};

// A top-level file name of a commit and its blob id.
using GitFiles = std::map<std::string, std::string>;

class CGitRepository {
public:
    CGitRepository();
    ~CGitRepository();
    CGitRepository(const CGitRepository&) = delete;
    CGitRepository& operator=(const CGitRepository&) = delete;

    // Opens the repository of `dir` itself (dir/.git); with `create`, makes one there when it has
    // none (and the folder when it is missing).
    bool Open(const std::string& dir, bool create, std::string& error);
    // The commit a revision names ("HEAD", a tag, an id or its prefix, "HEAD~2"); false when none.
    bool Resolve(const std::string& revision, std::string& commit, std::string& error);
    bool HasHead();
    bool CommitInfo(const std::string& commit, SGitCommit& info, std::string& error);
    // The commits reachable from HEAD, newest first.
    bool Log(std::vector<SGitCommit>& commits, std::string& error);

    bool Files(const std::string& commit, GitFiles& files, std::string& error);
    bool ReadBlob(const std::string& blob, std::string& bytes, std::string& error);
    // The id a blob of these bytes has (nothing is stored).
    std::string BlobId(const std::string& bytes) const;

    // A commit on HEAD's branch: HEAD's files with `files` (name -> bytes) put in or replaced and
    // `removed` taken out. The index is set to the new tree, so the folder reads as clean where it
    // holds these files.
    bool Commit(const std::map<std::string, std::string>& files, const std::vector<std::string>& removed,
                const std::string& message, std::string& commit, std::string& error);
    // An annotated tag on a commit; `force` moves an existing one.
    bool Tag(const std::string& name, const std::string& commit, const std::string& message, bool force,
             std::string& error);
    // Annotated and light tags whose name starts with `prefix`, with what they point at.
    bool Tags(const std::string& prefix, std::vector<SGitTag>& tags, std::string& error);

    // Who commits and tags: the user's git configuration (user.name, user.email), else the
    // setting TALVO_HISTORY_AUTHOR ("Name <email>"), else the login name at this host.
    std::string Identity() const;

private:
    git_repository* repo_ = nullptr;
};

} // namespace talvo::cli
