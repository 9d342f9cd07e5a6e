#include "GitRepository.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <git2.h>

namespace talvo::cli {

namespace {

constexpr const char* AUTHOR_SETTING = "TALVO_HISTORY_AUTHOR";
constexpr const char* INITIAL_BRANCH = "main";

std::string GitReason(const std::string& what) {
    const git_error* e = git_error_last();
    return what + ": " + (e != nullptr && e->message != nullptr ? e->message : "unknown failure");
}

// Owners of the library's objects.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const {
        if (p != nullptr) Free(p);
    }
};
using ObjectPtr = std::unique_ptr<git_object, Freer<git_object, git_object_free>>;
using CommitPtr = std::unique_ptr<git_commit, Freer<git_commit, git_commit_free>>;
using TreePtr = std::unique_ptr<git_tree, Freer<git_tree, git_tree_free>>;
using BlobPtr = std::unique_ptr<git_blob, Freer<git_blob, git_blob_free>>;
using SignaturePtr = std::unique_ptr<git_signature, Freer<git_signature, git_signature_free>>;
using BuilderPtr = std::unique_ptr<git_treebuilder, Freer<git_treebuilder, git_treebuilder_free>>;
using IndexPtr = std::unique_ptr<git_index, Freer<git_index, git_index_free>>;
using WalkPtr = std::unique_ptr<git_revwalk, Freer<git_revwalk, git_revwalk_free>>;
using ReferencePtr = std::unique_ptr<git_reference, Freer<git_reference, git_reference_free>>;
using TagPtr = std::unique_ptr<git_tag, Freer<git_tag, git_tag_free>>;

std::string IdText(const git_oid* oid) {
    char text[GIT_OID_HEXSZ + 1];
    git_oid_tostr(text, sizeof text, oid);
    return text;
}

bool ParseId(const std::string& text, git_oid& oid) {
    return text.size() == GIT_OID_HEXSZ && git_oid_fromstr(&oid, text.c_str()) == 0;
}

std::string SignatureText(const git_signature* s) {
    if (s == nullptr) return {};
    return std::string(s->name != nullptr ? s->name : "") + " <" + (s->email != nullptr ? s->email : "") + ">";
}

// "Name <email>" split; a text without the brackets is a name alone.
void SplitIdentity(const std::string& text, std::string& name, std::string& email) {
    const size_t open = text.find('<'), close = text.rfind('>');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        name = text;
        email.clear();
    } else {
        name = text.substr(0, open);
        email = text.substr(open + 1, close - open - 1);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
}

std::string HostName() {
    std::ifstream in("/proc/sys/kernel/hostname");
    std::string host;
    std::getline(in, host);
    return host.empty() ? "localhost" : host;
}

} // namespace

CGitRepository::CGitRepository() { git_libgit2_init(); }

CGitRepository::~CGitRepository() {
    git_repository_free(repo_);
    git_libgit2_shutdown();
}

bool CGitRepository::Open(const std::string& dir, bool create, std::string& error) {
    git_repository_free(repo_);
    repo_ = nullptr;
    const int rc = git_repository_open_ext(&repo_, dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    if (rc == 0) return true;
    std::error_code missing;
    if (!create && !std::filesystem::exists(dir, missing)) {
        error = dir + ": no such folder";
        return false;
    }
    if (rc != GIT_ENOTFOUND || !create) {
        error = rc == GIT_ENOTFOUND ? dir + ": not a history folder (no git repository in it)"
                                    : GitReason(dir + ": the history cannot be opened");
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    git_repository_init_options options = GIT_REPOSITORY_INIT_OPTIONS_INIT;
    options.flags = GIT_REPOSITORY_INIT_MKPATH;
    options.initial_head = INITIAL_BRANCH;
    if (git_repository_init_ext(&repo_, dir.c_str(), &options) != 0) {
        error = GitReason(dir + ": no history can be made there");
        return false;
    }
    return true;
}

bool CGitRepository::Resolve(const std::string& revision, std::string& commit, std::string& error) {
    git_object* raw = nullptr;
    if (git_revparse_single(&raw, repo_, revision.c_str()) != 0) {
        error = "no revision \"" + revision + "\" in the history";
        return false;
    }
    ObjectPtr object(raw);
    git_object* peeled = nullptr;
    if (git_object_peel(&peeled, object.get(), GIT_OBJECT_COMMIT) != 0) {
        error = "\"" + revision + "\" names no commit of the history";
        return false;
    }
    ObjectPtr c(peeled);
    commit = IdText(git_object_id(c.get()));
    return true;
}

bool CGitRepository::HasHead() { return repo_ != nullptr && git_repository_head_unborn(repo_) == 0; }

bool CGitRepository::CommitInfo(const std::string& id, SGitCommit& info, std::string& error) {
    git_oid oid;
    git_commit* raw = nullptr;
    if (!ParseId(id, oid) || git_commit_lookup(&raw, repo_, &oid) != 0) {
        error = GitReason("commit " + id);
        return false;
    }
    CommitPtr c(raw);
    info.id = id;
    info.time = git_commit_time(c.get());
    info.author = SignatureText(git_commit_author(c.get()));
    info.message = git_commit_message(c.get()) != nullptr ? git_commit_message(c.get()) : "";
    info.parent = git_commit_parentcount(c.get()) > 0 ? IdText(git_commit_parent_id(c.get(), 0)) : std::string();
    return true;
}

bool CGitRepository::Log(std::vector<SGitCommit>& commits, std::string& error) {
    commits.clear();
    if (!HasHead()) return true;
    git_revwalk* raw = nullptr;
    if (git_revwalk_new(&raw, repo_) != 0) {
        error = GitReason("the history cannot be walked");
        return false;
    }
    WalkPtr walk(raw);
    git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    if (git_revwalk_push_head(walk.get()) != 0) {
        error = GitReason("the history cannot be walked");
        return false;
    }
    git_oid oid;
    while (git_revwalk_next(&oid, walk.get()) == 0) {
        SGitCommit info;
        if (!CommitInfo(IdText(&oid), info, error)) return false;
        commits.push_back(std::move(info));
    }
    return true;
}

bool CGitRepository::Files(const std::string& id, GitFiles& files, std::string& error) {
    files.clear();
    git_oid oid;
    git_commit* rawCommit = nullptr;
    if (!ParseId(id, oid) || git_commit_lookup(&rawCommit, repo_, &oid) != 0) {
        error = GitReason("commit " + id);
        return false;
    }
    CommitPtr c(rawCommit);
    git_tree* rawTree = nullptr;
    if (git_commit_tree(&rawTree, c.get()) != 0) {
        error = GitReason("the files of commit " + id);
        return false;
    }
    TreePtr tree(rawTree);
    const size_t n = git_tree_entrycount(tree.get());
    for (size_t i = 0; i < n; ++i) {
        const git_tree_entry* e = git_tree_entry_byindex(tree.get(), i);
        if (git_tree_entry_type(e) == GIT_OBJECT_BLOB) files[git_tree_entry_name(e)] = IdText(git_tree_entry_id(e));
    }
    return true;
}

bool CGitRepository::ReadBlob(const std::string& id, std::string& bytes, std::string& error) {
    git_oid oid;
    git_blob* raw = nullptr;
    if (!ParseId(id, oid) || git_blob_lookup(&raw, repo_, &oid) != 0) {
        error = GitReason("file " + id + " of the history");
        return false;
    }
    BlobPtr blob(raw);
    bytes.assign(static_cast<const char*>(git_blob_rawcontent(blob.get())), size_t(git_blob_rawsize(blob.get())));
    return true;
}

std::string CGitRepository::BlobId(const std::string& bytes) const {
    git_oid oid;
    if (git_odb_hash(&oid, bytes.data(), bytes.size(), GIT_OBJECT_BLOB) != 0) return {};
    return IdText(&oid);
}

std::string CGitRepository::Identity() const {
    git_signature* raw = nullptr;
    if (repo_ != nullptr && git_signature_default(&raw, repo_) == 0) {
        SignaturePtr sig(raw);
        return SignatureText(sig.get());
    }
    if (const char* setting = std::getenv(AUTHOR_SETTING); setting != nullptr && *setting != '\0') {
        std::string name, email;
        SplitIdentity(setting, name, email);
        if (!name.empty()) return name + " <" + email + ">";
    }
    const char* user = std::getenv("USER");
    const std::string login = user != nullptr && *user != '\0' ? user : "talvo";
    return login + " <" + login + "@" + HostName() + ">";
}

bool CGitRepository::Commit(const std::map<std::string, std::string>& files, const std::vector<std::string>& removed,
                            const std::string& message, std::string& commit, std::string& error) {
    CommitPtr parent;
    TreePtr parentTree;
    if (HasHead()) {
        git_object* raw = nullptr;
        if (git_revparse_single(&raw, repo_, "HEAD^{commit}") != 0) {
            error = GitReason("the last commit of the history");
            return false;
        }
        parent.reset(reinterpret_cast<git_commit*>(raw));
        git_tree* rawTree = nullptr;
        if (git_commit_tree(&rawTree, parent.get()) != 0) {
            error = GitReason("the files of the last commit");
            return false;
        }
        parentTree.reset(rawTree);
    }
    git_treebuilder* rawBuilder = nullptr;
    if (git_treebuilder_new(&rawBuilder, repo_, parentTree.get()) != 0) {
        error = GitReason("a new commit");
        return false;
    }
    BuilderPtr builder(rawBuilder);
    for (const auto& [name, bytes] : files) {
        git_oid blob;
        if (git_blob_create_from_buffer(&blob, repo_, bytes.data(), bytes.size()) != 0 ||
            git_treebuilder_insert(nullptr, builder.get(), name.c_str(), &blob, GIT_FILEMODE_BLOB) != 0) {
            error = GitReason("file " + name + " cannot be stored in the history");
            return false;
        }
    }
    for (const std::string& name : removed)
        if (git_treebuilder_get(builder.get(), name.c_str()) != nullptr)
            git_treebuilder_remove(builder.get(), name.c_str());
    git_oid treeId;
    git_tree* rawTree = nullptr;
    if (git_treebuilder_write(&treeId, builder.get()) != 0 || git_tree_lookup(&rawTree, repo_, &treeId) != 0) {
        error = GitReason("a new commit");
        return false;
    }
    TreePtr tree(rawTree);
    std::string name, email;
    SplitIdentity(Identity(), name, email);
    git_signature* rawSig = nullptr;
    if (git_signature_now(&rawSig, name.c_str(), email.c_str()) != 0) {
        error = GitReason("the author \"" + Identity() + "\"");
        return false;
    }
    SignaturePtr sig(rawSig);
    const git_commit* parents[1] = {parent.get()};
    git_oid id;
    if (git_commit_create(&id, repo_, "HEAD", sig.get(), sig.get(), nullptr, message.c_str(), tree.get(),
                          parent ? 1 : 0, parents) != 0) {
        error = GitReason("the commit");
        return false;
    }
    commit = IdText(&id);
    git_index* rawIndex = nullptr;
    if (git_repository_index(&rawIndex, repo_) == 0) {
        IndexPtr index(rawIndex);
        if (git_index_read_tree(index.get(), tree.get()) != 0 || git_index_write(index.get()) != 0) {
            error = GitReason("the commit " + commit.substr(0, 10) + " was made, but the index was not written");
            return false;
        }
    }
    return true;
}

bool CGitRepository::Tag(const std::string& name, const std::string& commit, const std::string& message, bool force,
                         std::string& error) {
    git_oid oid;
    git_object* raw = nullptr;
    if (!ParseId(commit, oid) || git_object_lookup(&raw, repo_, &oid, GIT_OBJECT_COMMIT) != 0) {
        error = GitReason("commit " + commit);
        return false;
    }
    ObjectPtr target(raw);
    std::string who, email;
    SplitIdentity(Identity(), who, email);
    git_signature* rawSig = nullptr;
    if (git_signature_now(&rawSig, who.c_str(), email.c_str()) != 0) {
        error = GitReason("the tagger \"" + Identity() + "\"");
        return false;
    }
    SignaturePtr sig(rawSig);
    git_oid id;
    if (git_tag_create(&id, repo_, name.c_str(), target.get(), sig.get(), message.c_str(), force ? 1 : 0) != 0) {
        error = GitReason("tag " + name);
        return false;
    }
    return true;
}

bool CGitRepository::Tags(const std::string& prefix, std::vector<SGitTag>& tags, std::string& error) {
    tags.clear();
    git_strarray names{};
    if (git_tag_list_match(&names, (prefix + "*").c_str(), repo_) != 0) {
        error = GitReason("the tags of the history");
        return false;
    }
    for (size_t i = 0; i < names.count; ++i) {
        SGitTag t;
        t.name = names.strings[i];
        git_reference* rawRef = nullptr;
        if (git_reference_lookup(&rawRef, repo_, ("refs/tags/" + t.name).c_str()) != 0) continue;
        ReferencePtr ref(rawRef);
        const git_oid* target = git_reference_target(ref.get());
        if (target == nullptr) continue;
        git_tag* rawTag = nullptr;
        if (git_tag_lookup(&rawTag, repo_, target) == 0) {
            TagPtr tag(rawTag);
            t.commit = IdText(git_tag_target_id(tag.get()));
            t.tagger = SignatureText(git_tag_tagger(tag.get()));
            t.message = git_tag_message(tag.get()) != nullptr ? git_tag_message(tag.get()) : "";
            if (const git_signature* s = git_tag_tagger(tag.get())) t.time = s->when.time;
        } else {
            t.commit = IdText(target);
        }
        tags.push_back(std::move(t));
    }
    git_strarray_dispose(&names);
    return true;
}

} // namespace talvo::cli
