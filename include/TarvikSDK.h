/*
 * TarvikSDK: compact RSA signatures with message recovery over a short record
 * of named values, verified against four built-in root keys.
 *
 * Every call runs to completion in the caller's thread and touches no file,
 * clock source other than the wall clock, or global state. Failures are
 * reported by the result alone: null, 0 or false. Objects returned by the
 * static factories belong to the caller, who deletes them.
 */
#ifndef TARVIKSDK_H
#define TARVIKSDK_H

#if defined(_WIN32)
#if defined(TARVIKSDK_BUILDING)
#define TARVIKSDK_API __declspec(dllexport)
#elif defined(TARVIKSDK_STATIC)
#define TARVIKSDK_API
#else
#define TARVIKSDK_API __declspec(dllimport)
#endif
#else
#define TARVIKSDK_API __attribute__((visibility("default")))
#endif

namespace TarvikSDK {

struct Internals;

/* A certificate block verified with the built-in root key it names. */
class Certificate {
public:
    /* Verifies `data` (root index, then an RSA block made with that root's
     * private key) and parses the recovered body. Returns a new object that
     * the caller deletes, or null. Never writes through `data`. */
    TARVIKSDK_API static Certificate* decode(unsigned char* data, unsigned short length);

    TARVIKSDK_API Certificate(const Certificate& other);
    TARVIKSDK_API ~Certificate();

    /* Certificate type without the test flag (0..127). */
    TARVIKSDK_API unsigned char getType() const;
    TARVIKSDK_API bool isTest() const;
    TARVIKSDK_API unsigned short getCountryCode() const;
    /* Issue date, seconds since 1970-01-01 00:00 UTC. */
    TARVIKSDK_API unsigned long long getDate() const;
    /* Validity in seconds, counted from the issue date. */
    TARVIKSDK_API unsigned int getValidity() const;
    /* Copy at most `bufferSize` bytes; return the count written, 0 for a
     * null buffer. */
    TARVIKSDK_API unsigned short getUid(unsigned char* buffer, unsigned short bufferSize) const;
    TARVIKSDK_API unsigned short getKey(unsigned char* buffer, unsigned short bufferSize) const;
    /* Bit length of the holder's modulus rounded down to a multiple of 8. */
    TARVIKSDK_API unsigned short getKeySize() const;
    /* Writes the id of each property record, as many as fit; returns their count. */
    TARVIKSDK_API unsigned char getPropertyName(unsigned char* buffer, unsigned short bufferSize) const;
    /* Copies the data of the first property record with this id. */
    TARVIKSDK_API unsigned short getProperty(unsigned char id, unsigned char* buffer,
                                             unsigned short bufferSize) const;
    /* True when issue date < date < issue date + validity, and the
     * certificate is no test certificate unless `allowTest`. */
    TARVIKSDK_API bool isValidAt(unsigned long long date, bool allowTest) const;
    /* True when the key blob of `length` bytes is well formed and carries the
     * holder key's modulus (same length units, same bytes). */
    TARVIKSDK_API bool isPrivateMatch(unsigned char* privateKey, unsigned short length) const;

private:
    friend struct Internals;
    Certificate();
    Certificate& operator=(const Certificate&) = delete;

    unsigned int rootIndex;
    unsigned char type;
    unsigned short countryCode;
    unsigned char* uid;
    unsigned char uidLength;
    unsigned char* properties;
    unsigned short propertiesLength; /* 16 bits: a kept area may exceed 255 bytes */
    unsigned char* key;
    unsigned short keyLength;
    unsigned long long date;
    unsigned int validity;
};

class Signature {
public:
    /* The records carried by a verified signature, read back by index. */
    class Content {
    public:
        TARVIKSDK_API ~Content();
        /* Number of complete records. */
        TARVIKSDK_API unsigned short keyCount() const;
        /* Key text of record `index` (a predefined name for a key code). */
        TARVIKSDK_API unsigned short getKey(unsigned short index, unsigned char* buffer,
                                            unsigned short bufferSize) const;
        TARVIKSDK_API unsigned short getValue(unsigned short index, unsigned char* buffer,
                                              unsigned short bufferSize) const;
        /* Value type 0..15; 0 for a missing record. */
        TARVIKSDK_API unsigned short getValueType(unsigned short index) const;

    private:
        friend class Signature;
        friend struct Internals;
        Content(const unsigned char* data, unsigned short length);
        Content(const Content&) = delete;
        Content& operator=(const Content&) = delete;

        unsigned char* data;
        unsigned short length;
    };

    /* Collects records for signing, bound to a copy of a certificate block. */
    class ContentEdit {
    public:
        TARVIKSDK_API ContentEdit(const unsigned char* certificate, unsigned short certificateLength);
        TARVIKSDK_API ~ContentEdit();
        /* Appends one record; false (and no change) when it does not fit in
         * the 1024-byte record buffer or the key is longer than 127 bytes. */
        TARVIKSDK_API bool put(const unsigned char* key, unsigned short keyLength,
                               const unsigned char* value, unsigned short valueLength);
        /* Record bytes the holder key can still sign; negative when the
         * records already exceed it; 0 when the certificate does not verify. */
        TARVIKSDK_API int getFreeSpace() const;

    private:
        friend class Signature;
        friend struct Internals;
        ContentEdit(const ContentEdit&) = delete;
        ContentEdit& operator=(const ContentEdit&) = delete;
        unsigned short copy(unsigned char* output, unsigned short outputSize) const;

        unsigned char* certificate;
        unsigned short certificateLength;
        unsigned char* buffer;
        unsigned short length;
        unsigned short capacity;
    };

    /* Signs the builder's records at the current time into `output`.
     * Returns the block length (certificate + key block + 16), or 0. */
    TARVIKSDK_API static unsigned short encode(const ContentEdit& content, const unsigned char* privateKey,
                                               unsigned char* output, unsigned short outputSize);
    /* Signs like encode and returns the picture of a Data Matrix symbol that
     * carries the signature block, drawn as round black dots with a grey rim
     * on white: word 0 is the width, word 1 the height, then width x height
     * pixel words 0xFFRRGGBB, top row first. `moduleSize` is pixels per
     * module, 1 to 9 (0 and above 9 mean 9). The caller releases the result
     * with free(). Null on any failure, including a signature block longer
     * than 1556 bytes. */
    TARVIKSDK_API static unsigned int* encodeImage(const ContentEdit& content, const unsigned char* privateKey,
                                                   unsigned char moduleSize);
    /* Checks a signature block (with or without its label). Returns a new
     * object that the caller deletes, or null. Never writes through `data`. */
    TARVIKSDK_API static Signature* decode(unsigned char* data, unsigned short length);
    /* Finds the Data Matrix symbol in an image buffer (word 0 width, word 1
     * height, then width x height pixel words, top row first; the low three
     * bytes of each word are its colour, the top byte is ignored) and checks
     * the signature block it carries. Returns a new object that the caller
     * deletes, or null. Reads the buffer during the call only. */
    TARVIKSDK_API static Signature* decode(unsigned int* image);
    /* The same for an 8-bit grey raster of width x height bytes, top row
     * first, without row padding. */
    TARVIKSDK_API static Signature* decode(unsigned char* pixels, unsigned int width, unsigned int height);

    TARVIKSDK_API const Content& getContent();
    TARVIKSDK_API const Certificate& getCertificate();
    /* Signing date, seconds since 1970-01-01 00:00 UTC. */
    TARVIKSDK_API unsigned long long getDate();
    /* The certificate's validity rule applied to the signing date. */
    TARVIKSDK_API bool isValid(bool allowTest);

private:
    friend struct Internals;
    Signature(unsigned char version, unsigned long long date, Certificate& certificate, unsigned char* data,
              unsigned short length);
    Signature(const Signature&) = delete;
    Signature& operator=(const Signature&) = delete;

    static const unsigned char header[12];

    unsigned char version;
    unsigned long long date;
    Certificate certificate;
    Content content;
};

/* A new RSA key pair as two key blobs owned by the object. */
class KeyPair {
public:
    /* Returns a new key pair of a `bits`-bit modulus (16..16320), or null. */
    TARVIKSDK_API static KeyPair* generate(unsigned short bits);
    TARVIKSDK_API ~KeyPair();
    /* The pair's own blobs, valid while the pair lives; each carries its
     * size in its length bytes. */
    TARVIKSDK_API unsigned char* getPrivate();
    TARVIKSDK_API unsigned char* getPublic();

private:
    friend struct Internals;
    KeyPair(unsigned char* privateKey, unsigned char* publicKey);
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;

    unsigned char* privateKey;
    unsigned char* publicKey;
};

TARVIKSDK_API unsigned short getVersion();

} // namespace TarvikSDK

#endif
