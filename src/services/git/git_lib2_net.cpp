// The library backend's network operations. Each runs on a thread of its own beside the network
// worker, on a repository handle of its own, and authenticates through callbacks that carry
// this request's credentials and certificate choice.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/git/git_lib2_ptr.h"
#include "services/git/git_lib2_work.h"

namespace tolvex {

namespace {

// What the callbacks of one call share. Lives on the call's stack for the length of the call.
struct NetCall {
    GitCredentials creds;
    bool insecure = false;
    GitNetGate* gate = nullptr;
    bool local = false;  // changing the repository, not talking to the server
    int offers = 0;
    std::string refusal;  // our own reason for stopping the call, shown instead of libgit2's
    std::vector<std::string> rejected;

    bool late() const { return gate->late(); }
};

// Thrown when the call reaches a change of the repository after its time-out was reported.
class NetCallTimedOut : public GitCallError {
public:
    NetCallTimedOut() : GitCallError("timed out") {}
};

// Before a part of the call that changes the repository; refuses once the time-out was
// reported, so that an operation reported as failed never changes anything afterwards.
void enterLocal(NetCall& call) {
    if (!call.gate->beginLocal()) throw NetCallTimedOut();
    call.local = true;
}

// Before a part of the call that talks to the server.
void enterNetwork(NetCall& call) {
    call.gate->beginNetwork();
    call.local = false;
}

bool hasCredentials(const GitCredentials& c) { return !c.userName.empty() || !c.secret.empty(); }

int offerCredentials(git_credential** out, const char* url, const char*, unsigned int allowed, void* payload) {
    auto* call = static_cast<NetCall*>(payload);
    if (call->late()) return GIT_EUSER;
    const std::string address = url ? url : "";
    // Basic credentials would travel readable by anyone on the way.
    if (startsWithIgnoreCaseAscii(address, "http://")) {
        call->refusal = str()->pick(
            "Credentials are not sent over an unencrypted http:// connection: use an https:// address.",
            "Las credenciales no se envían por una conexión http:// sin cifrar: usa una dirección https://.");
        return GIT_EUSER;
    }
    // Offered once: a second request means the server refused them.
    if (call->offers++ > 0) {
        call->refusal = "Authentication failed for '" + address + "'";
        return GIT_EUSER;
    }
    if (!(allowed & GIT_CREDENTIAL_USERPASS_PLAINTEXT)) return GIT_PASSTHROUGH;
    const std::string user = call->creds.isToken ? std::string("x-token-auth") : call->creds.userName;
    return git_credential_userpass_plaintext_new(out, user.c_str(), call->creds.secret.c_str());
}

int acceptAnyCertificate(git_cert*, int, const char*, void*) { return 0; }

int onTransfer(const git_indexer_progress*, void* payload) {
    return static_cast<NetCall*>(payload)->late() ? GIT_EUSER : 0;
}
int onSideband(const char*, int, void* payload) { return static_cast<NetCall*>(payload)->late() ? GIT_EUSER : 0; }
int onPushTransfer(unsigned int, unsigned int, size_t, void* payload) {
    return static_cast<NetCall*>(payload)->late() ? GIT_EUSER : 0;
}
int onPackProgress(int, uint32_t, uint32_t, void* payload) {
    return static_cast<NetCall*>(payload)->late() ? GIT_EUSER : 0;
}
// The server's verdict on each pushed reference: a refusal must fail the push.
int onPushUpdate(const char* refname, const char* status, void* payload) {
    if (status) static_cast<NetCall*>(payload)->rejected.push_back(std::string(refname) + " (" + status + ")");
    return 0;
}

git_remote_callbacks callbacksFor(NetCall& call) {
    // Each remote operation gets its own single offer: a sync fetches and then pushes, and the
    // push must not read the fetch's accepted offer as a refusal.
    call.offers = 0;
    git_remote_callbacks cb = GIT_REMOTE_CALLBACKS_INIT;
    cb.payload = &call;
    if (hasCredentials(call.creds)) cb.credentials = offerCredentials;
    if (call.insecure) cb.certificate_check = acceptAnyCertificate;
    cb.transfer_progress = onTransfer;
    cb.sideband_progress = onSideband;
    cb.push_transfer_progress = onPushTransfer;
    cb.pack_progress = onPackProgress;
    cb.push_update_reference = onPushUpdate;
    return cb;
}

// The failed outcome of a call, preferring our own reason over the library's text.
GitResult callFailure(NetCall& call, const std::string& libraryText) {
    // A local failure after the limit is still that failure, not a time-out.
    if (call.gate->timedOut() || (!call.local && call.late())) return GitWorker::timeoutResult();
    if (!call.refusal.empty()) return GitResult::failure(call.refusal, -1);
    return gitErrResult(libraryText);
}

git2::Repo openOwn(const std::string& path) {
    git_repository* raw = nullptr;
    gitCheck(git_repository_open(&raw, path.c_str()));
    return git2::Repo(raw);
}

git2::Remote lookupOrigin(git_repository* repo) {
    git_remote* raw = nullptr;
    gitCheck(git_remote_lookup(&raw, repo, "origin"));
    return git2::Remote(raw);
}

std::string headShortName(git_repository* repo) {
    git_reference* raw = nullptr;
    gitCheck(git_repository_head(&raw, repo));
    git2::Reference head(raw);
    return git_reference_shorthand(head.get());
}

// Downloads what origin has (the objects only). Then, as one change that the time limit no
// longer cuts short, updates the remote-tracking references as git fetch does (FETCH_HEAD,
// pruning) and runs `then` on them.
template <typename F>
GitResult fetchThen(git_repository* repo, NetCall& call, F&& then) {
    git2::Remote remote = lookupOrigin(repo);
    git_fetch_options fo = GIT_FETCH_OPTIONS_INIT;
    fo.callbacks = callbacksFor(call);
    fo.prune = GIT_FETCH_PRUNE;
    enterNetwork(call);
    const int downloaded = git_remote_download(remote.get(), nullptr, &fo);
    git_remote_disconnect(remote.get());
    gitCheck(downloaded);
    enterLocal(call);
    gitCheck(git_remote_update_tips(remote.get(), &fo.callbacks, 1, GIT_REMOTE_DOWNLOAD_TAGS_UNSPECIFIED, nullptr));
    gitCheck(git_remote_prune(remote.get(), &fo.callbacks));
    return then();
}

GitResult fetchIn(git_repository* repo, NetCall& call) {
    return fetchThen(repo, call, [] { return GitResult::success(); });
}

GitResult pullIn(git_repository* repo, NetCall& call) {
    return fetchThen(repo, call, [&]() -> GitResult {
        const std::string branch = headShortName(repo);
        git_oid theirs;
        if (git_reference_name_to_id(&theirs, repo, ("refs/remotes/origin/" + branch).c_str()) < 0) {
            git_error_clear();
            return GitResult::success("up to date");
        }
        return integrateCommit(repo, theirs, "Merge branch '" + branch + "' of origin", call.creds);
    });
}

void pushRef(git_repository* repo, NetCall& call, const std::string& branch) {
    git2::Remote remote = lookupOrigin(repo);
    const std::string spec = "refs/heads/" + branch + ":refs/heads/" + branch;
    char* specs[] = {const_cast<char*>(spec.c_str())};
    git_strarray refs{specs, 1};
    git_push_options po = GIT_PUSH_OPTIONS_INIT;
    po.callbacks = callbacksFor(call);
    enterNetwork(call);
    const int rc = git_remote_upload(remote.get(), &refs, &po);
    if (rc == GIT_ENONFASTFORWARD) {
        const git_error* e = git_error_last();
        const std::string text = e && e->message ? e->message : "";
        git_error_clear();
        throw GitCallError("! [rejected] " + branch + " (non-fast-forward): " + text);
    }
    gitCheck(rc);
    if (!call.rejected.empty()) {
        std::string text = "! [rejected]";
        for (const auto& r : call.rejected) text += " " + r;
        throw GitCallError(text);
    }
    // The remote-tracking reference follows what the server took, as git push does.
    enterLocal(call);
    gitCheck(git_remote_update_tips(remote.get(), &po.callbacks, 0, GIT_REMOTE_DOWNLOAD_TAGS_UNSPECIFIED, nullptr));
}

GitResult pushIn(git_repository* repo, NetCall& call) {
    const std::string branch = headShortName(repo);
    pushRef(repo, call, branch);
    // A branch pushed for the first time tracks its remote twin; failures here are ignored.
    git_reference* rawBranch = nullptr;
    if (git_branch_lookup(&rawBranch, repo, branch.c_str(), GIT_BRANCH_LOCAL) == 0) {
        git2::Reference local(rawBranch);
        git_reference* up = nullptr;
        if (git_branch_upstream(&up, local.get()) == 0) {
            git_reference_free(up);
        } else {
            git_oid head;
            if (git_reference_name_to_id(&head, repo, "HEAD") == 0) {
                git_reference* created = nullptr;
                const std::string tracking = "refs/remotes/origin/" + branch;
                if (git_reference_create(&created, repo, tracking.c_str(), &head, 0, "push") == 0)
                    git_reference_free(created);
                git_error_clear();
                git_branch_set_upstream(local.get(), ("origin/" + branch).c_str());
            }
        }
    }
    git_error_clear();
    return GitResult::success();
}

// The remote's advertised references; with `symref`, the HEAD line git's --symref listing has.
std::string listRemote(git_remote* remote, NetCall& call, bool symref) {
    git_remote_callbacks cb = callbacksFor(call);
    gitCheck(git_remote_connect(remote, GIT_DIRECTION_FETCH, &cb, nullptr, nullptr));
    const git_remote_head** heads = nullptr;
    size_t count = 0;
    const int rc = git_remote_ls(&heads, &count, remote);
    std::vector<std::string> lines;
    for (size_t i = 0; rc == 0 && i < count; ++i) {
        const git_remote_head* h = heads[i];
        const std::string name = h->name ? h->name : "";
        if (symref && name == "HEAD" && h->symref_target && *h->symref_target) {
            lines.push_back(std::string("ref: ") + h->symref_target + "\tHEAD");
        } else if (name.rfind("refs/heads/", 0) == 0) {
            char id[GIT_OID_HEXSZ + 1];
            git_oid_tostr(id, sizeof id, &h->oid);
            lines.push_back(std::string(id) + "\t" + name);
        }
    }
    git_remote_disconnect(remote);
    gitCheck(rc);
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
    return out;
}

GitResult testConnectionIn(const std::string& url, NetCall& call) {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vx-lsremote-XXXXXX"));
    if (!dir.isValid()) return gitErrResult("cannot create a temporary folder");
    const std::string folder = dir.path().toStdString();
    GitResult result;
    {
        git2::Repo repo;
        try {
            git_repository_init_options opts = GIT_REPOSITORY_INIT_OPTIONS_INIT;
            opts.flags = GIT_REPOSITORY_INIT_MKPATH;
            git_repository* raw = nullptr;
            gitCheck(git_repository_init_ext(&raw, folder.c_str(), &opts));
            repo.reset(raw);
            git_remote* rawRemote = nullptr;
            gitCheck(git_remote_create(&rawRemote, repo.get(), "origin", url.c_str()));
            git2::Remote remote(rawRemote);
            result = GitResult::success(listRemote(remote.get(), call, false));
        } catch (const std::exception& e) {
            result = callFailure(call, e.what());
        }
    }
    // The folder goes whether the test succeeded or not.
    dir.remove();
    return result;
}

// Removes what a clone made at `path`: the folder when the clone created it, else (the folder
// was there and empty, as a clone requires) everything in it.
void undoClone(const std::string& path, bool folderExisted) {
    QDir dir(QString::fromStdString(path));
    if (!folderExisted) {
        dir.removeRecursively();
        return;
    }
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink()) QDir(entry.absoluteFilePath()).removeRecursively();
        else QFile::remove(entry.absoluteFilePath());
    }
}

GitResult cloneIn(const std::string& url, const std::string& path, NetCall& call) {
    git_clone_options co = GIT_CLONE_OPTIONS_INIT;
    co.fetch_opts.callbacks = callbacksFor(call);
    const bool folderExisted = QFileInfo::exists(QString::fromStdString(path));
    git_repository* raw = nullptr;
    gitCheck(git_clone(&raw, url.c_str(), path.c_str(), &co));
    git2::Repo repo(raw);
    // A clone that ends after its time-out was reported leaves nothing behind.
    if (!call.gate->beginLocal()) {
        repo.reset();
        undoClone(path, folderExisted);
        throw NetCallTimedOut();
    }
    call.local = true;
    if (!call.creds.userName.empty()) {
        git_config* rawConfig = nullptr;
        if (git_repository_config(&rawConfig, repo.get()) == 0) {
            git2::Config config(rawConfig);
            const std::string email = call.creds.userName + "@" + kGitMailDomain;
            if (git_config_set_string(config.get(), "user.name", call.creds.userName.c_str()) == 0)
                git_config_set_string(config.get(), "user.email", email.c_str());
        }
        git_error_clear();
    }
    return GitResult::success();
}

}  // namespace

GitResult serveNetworkRequest(const GitRequest& r, GitNetGate& gate) {
    NetCall call;
    call.creds = r.creds;
    call.insecure = r.insecure;
    call.gate = &gate;
    const auto firstText = [&r]() -> std::string {
        if (!r.args.empty())
            if (auto* s = std::get_if<std::string>(&r.args[0])) return *s;
        throw std::invalid_argument("argument 1 of " + r.op + " must be a text");
    };
    try {
        if (r.op == "testConnection") return testConnectionIn(firstText(), call);
        if (r.op == "clone") return cloneIn(firstText(), r.path, call);
        git2::Repo repo = openOwn(r.path);
        if (r.op == "fetch") return fetchIn(repo.get(), call);
        if (r.op == "pull") return pullIn(repo.get(), call);
        if (r.op == "push") return pushIn(repo.get(), call);
        if (r.op == "pushBranch") {
            pushRef(repo.get(), call, firstText());
            return GitResult::success();
        }
        if (r.op == "probeRemote") {
            git2::Remote remote = lookupOrigin(repo.get());
            return GitResult::success(listRemote(remote.get(), call, true));
        }
        if (r.op == "syncPush") {
            enterLocal(call);
            GitResult committed = commitIndex(repo.get(), r.creds, firstText(), false, {});
            if (!committed.ok && toLowerAscii(committed.message()).find("nothing to commit") == std::string::npos)
                return committed;
            GitResult pulled = pullIn(repo.get(), call);
            if (!pulled.ok) return pulled;
            return pushIn(repo.get(), call);
        }
    } catch (const std::invalid_argument&) {
        throw;
    } catch (const std::exception& e) {
        return callFailure(call, e.what());
    }
    throw std::logic_error("op desconocida: " + r.op);
}

}  // namespace tolvex
