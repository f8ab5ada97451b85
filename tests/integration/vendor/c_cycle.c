/* Plug, read and pull out a virtual key through the C interface of both libraries. */
#include <ftw.h>
#include <spawn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zelk_api.h"
#include "zelk_util.h"

/* Passed to posix_spawn, so each zelk-sys child inherits ZELK_SYSROOT as set in main. */
extern char** environ;

/* A failed check is counted and the run goes on; main returns 1 when the count is not zero. */
static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* expr is evaluated once into rc_, so the report shows the very value that was compared. */
#define CHECK_RC(expr, expected)                                                                               \
    do {                                                                                                       \
        int rc_ = (expr);                                                                                      \
        if (rc_ != (expected)) {                                                                               \
            fprintf(stderr, "%s:%d: %s answered %d, expected %d\n", __FILE__, __LINE__, #expr, rc_, expected); \
            ++failures;                                                                                        \
        }                                                                                                      \
    } while (0)

/* Runs zelk-sys with the arguments; its standard output goes into out (when not null). Returns the exit code. */
static int zelkSys(char* out, size_t outSize, const char* a1, const char* a2, const char* a3, const char* const* more) {
    /* argv holds the program, a1, the optional a2 and a3, and then the NULL-terminated extra
       arguments; n is capped at 31 so slot 31 can still take the final NULL, and extra arguments
       past that are dropped. */
    const char* argv[32];
    int n = 0;
    argv[n++] = ZELK_SYS_PATH;
    argv[n++] = a1;
    if (a2) argv[n++] = a2;
    if (a3) argv[n++] = a3;
    while (more && *more && n < 31) argv[n++] = *more++;
    argv[n] = NULL;

    /* The child's standard output is redirected to the pipe's write end, and the child closes its
       copy of the read end. */
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid;
    int spawned = posix_spawn(&pid, ZELK_SYS_PATH, &actions, NULL, (char* const*)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    /* The parent closes its write end so that read reaches end of file once the child exits;
       otherwise the loop would never end. */
    close(pipeFds[1]);
    size_t used = 0;
    char buf[256];
    ssize_t got;
    /* The pipe is drained in full even when out is null or already full, so the child never blocks
       on it. A chunk that would leave no room for the NUL is dropped: with outSize 64 and 60 bytes
       used, a 10-byte chunk is dropped. */
    while ((got = read(pipeFds[0], buf, sizeof buf)) > 0) {
        if (out && used + (size_t)got < outSize) {
            memcpy(out + used, buf, (size_t)got);
            used += (size_t)got;
        }
    }
    close(pipeFds[0]);
    /* No NUL is written when out is null or outSize is zero. */
    if (out && outSize) out[used] = '\0';
    if (spawned != 0) return -1;
    int status = 0;
    /* A failed wait or a child ended by a signal gives -1; otherwise the child's exit code is
       returned. */
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

/* nftw with FTW_DEPTH visits a directory's contents before the directory, so remove() deletes the
   files first and then each directory once it is empty; FTW_PHYS does not follow symbolic links. */
static int removeEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
    (void)st;
    (void)flag;
    (void)ftw;
    return remove(path);
}

int main(void) {
    /* mkdtemp replaces the XXXXXX in place, which is why root is a writable array. */
    char root[] = "/tmp/zelk-c-cycle-XXXXXX";
    if (!mkdtemp(root)) return 2;
    setenv("ZELK_SYSROOT", root, 1);

    /* The trailing NULL ends the extra-argument loop in zelkSys. */
    const char* createArgs[] = {"--type",    "3",       "--key-id",   "CKEY0001",     "--medium-id",
                                "ZKC0001",   "--certs", "rsa1024",    "--pin",        "11112222",
                                "--retries", "5",       "--trust-id", "SF0011223344", NULL};
    /* The key is created here but not plugged, so the library calls below must find no device. */
    CHECK_RC(zelkSys(NULL, 0, "key", "create", "ck", createArgs), 0);

    /* The block's layout is what the client reads by offset. */
    CHECK(offsetof(AU_DEVICE_INFO, devType) == 0);
    /* devType takes the first 4 bytes; keyName begins 256 bytes after keyId. */
    CHECK(offsetof(AU_DEVICE_INFO, keyId) == 4);
    CHECK(offsetof(AU_DEVICE_INFO, keyName) == 260);

    AU_DEVICE_INFO* device = NULL;
    /* Before the plug there is no device to acquire, and initializing reports the device as
       removed. */
    CHECK_RC(AU_AcquireDevice(&device), AU_ERR_NO_DEVICE);
    CHECK_RC(ZELK_SetDeviceType(3), ZELK_OK);
    CHECK_RC(ZELK_Initialize(), ZELK_ERR_DEVICE_REMOVED);

    CHECK_RC(zelkSys(NULL, 0, "key", "plug", "ck", NULL), 0);
    char listed[256];
    CHECK_RC(zelkSys(listed, sizeof listed, "key", "list", NULL, NULL), 0);
    CHECK(strcmp(listed, "ck\n") == 0);

    CHECK_RC(AU_AcquireDevice(&device), AU_OK);
    /* Everything that follows reads the block, so the run stops here if there is none. */
    if (!device) {
        fprintf(stderr, "no key information block\n");
        return 1;
    }
    CHECK(device->devType == 3);
    CHECK(strcmp(device->keyId, "CKEY0001") == 0);
    CHECK(strcmp(device->keyName, "ck") == 0);

    /* The type is taken from the block, which here is 3. */
    CHECK_RC(ZELK_SetDeviceType(device->devType), ZELK_OK);
    CHECK_RC(ZELK_Initialize(), ZELK_OK);
    unsigned char data[1024];
    CHECK_RC(ZELK_ReadUsrDataFile(0xFFEA, 1, 0, (int)sizeof data, data), ZELK_OK);
    CHECK(strcmp((const char*)data, "ZKC0001") == 0);

    static unsigned char der[8192];
    int derLen = (int)sizeof der;
    /* 16 is strlen("LAB_USERCERT_SIG"); derLen goes in as the capacity and comes back as the
       certificate's size. */
    CHECK_RC(ZELK_ReadLabel("LAB_USERCERT_SIG", 16, 7, der, &derLen), ZELK_OK);
    CHECK(derLen > 0 && derLen < (int)sizeof der);

    char info[4096];
    int infoLen = (int)sizeof info;
    CHECK_RC(ZELK_GetCertificateInfo(der, derLen, 8, info, &infoLen), ZELK_OK);
    /* 280 is also what ZelkSysKeyTest expects for the rsa1024 set. */
    CHECK(infoLen == 280);

    unsigned char first[32], second[32];
    int firstLen = (int)sizeof first, secondLen = (int)sizeof second;
    CHECK_RC(ZELK_GetInfoByOID(der, derLen, 2, "1.2.86.21.1.1", 13, 0, first, &firstLen), ZELK_OK);
    CHECK_RC(ZELK_GetInfoByOID(der, derLen, 2, "1.2.86.21.1.3", 13, 0, second, &secondLen), ZELK_OK);
    char trustId[65] = {0};
    /* The 1.3 value goes first and then the 1.1 value, the same order as trustId in
       ZelkSysKeyTest; the copy happens only when both fit with a NUL, so 5 + 7 = 12 fits and too
       long a pair leaves trustId empty. */
    if (firstLen + secondLen < (int)sizeof trustId) {
        memcpy(trustId, second, (size_t)secondLen);
        memcpy(trustId + secondLen, first, (size_t)firstLen);
    }
    CHECK(strcmp(trustId, "SF0011223344") == 0);

    /* 13 is strlen of each OID string. With --retries 5, a wrong old PIN leaves 4 tries. */
    CHECK_RC(ZELK_ChangePin(2, "00000000", 8, "abcdef12", 8), 4);
    char pin[64];
    CHECK_RC(zelkSys(pin, sizeof pin, "key", "pin", "ck", NULL), 0);
    CHECK(strcmp(pin, "11112222\t4\n") == 0);

    CHECK_RC(zelkSys(NULL, 0, "key", "unplug", "ck", NULL), 0);
    derLen = (int)sizeof der;
    /* After the unplug, the library that is still initialized reports the device as removed for
       reads and PIN changes alike. */
    CHECK_RC(ZELK_ReadLabel("LAB_USERCERT_SIG", 16, 7, der, &derLen), ZELK_ERR_DEVICE_REMOVED);
    CHECK_RC(ZELK_ChangePin(2, "11112222", 8, "abcdef12", 8), ZELK_ERR_DEVICE_REMOVED);
    /* Finalizing and releasing the block still succeed once the key is gone; the NULL release is
       made only to see that it returns. */
    CHECK_RC(ZELK_Finalize(), ZELK_OK);
    CHECK_RC(AU_ReleaseDevice(device), AU_OK);
    AU_ReleaseDevice(NULL);
    CHECK_RC(AU_AcquireDevice(&device), AU_ERR_NO_DEVICE);

    /* Up to 16 descriptors are used for the walk that removes the temporary root. */
    nftw(root, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
