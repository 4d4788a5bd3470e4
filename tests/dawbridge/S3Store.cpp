/*
 * Runs a node S3-compatible store script as a peer process that keeps its data in a temporary
 * folder, and talks to it over loopback HTTP through JUCE URL streams. A multipart upload goes
 * createMultipartUpload for an id, then PUTs to each partUrl, then completeMultipartUpload with
 * the ETags in part order, and finally getObject to read the result. The constructor creates the
 * folder before starting the process, and the destructor stops the process before deleting the
 * folder.
 */
#include "S3Store.h"

namespace vexlo::test
{

namespace
{
    /** One request to the store; the response body, and the status through the pointer. */
    juce::String send (const juce::String& address, const juce::String& command, const juce::String& body, int* status)
    {
        // createWithoutParsing keeps query strings such as "?uploads" in the address exactly as
        // written.
        auto url = juce::URL::createWithoutParsing (address);

        // Only a non-empty body is attached as POST data, so creating an upload posts nothing.
        if (body.isNotEmpty())
            url = url.withPOSTData (body);

        const auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                       .withHttpRequestCmd (command)
                                                       .withConnectionTimeoutMs (10000)
                                                       .withStatusCode (status));
        // A failed connection gives no stream, and so an empty body.
        return stream != nullptr ? stream->readEntireStreamAsString() : juce::String();
    }
}

// The temporary file supplies only a unique path; the folder itself is created below.
S3Store::S3Store()
    : folder (folderName.getFile())
{
    folder.createDirectory();

    const auto script = juce::File (VEXLO_SOURCE_DIR).getChildFile ("tests/dawbridge/s3-store.js");
    process = std::make_unique<PeerProcess> (juce::StringArray { "node", script.getFullPathName(), folder.getFullPathName() });
}

S3Store::~S3Store()
{
    // The process is stopped before the folder it writes into is deleted.
    process.reset();
    folder.deleteRecursively();
}

juce::String S3Store::objectUrl (const juce::String& key) const
{
    return "http://127.0.0.1:" + juce::String (process->getPort()) + "/uploads/" + key;
}

juce::String S3Store::createMultipartUpload (const juce::String& key) const
{
    int status = 0;
    const auto reply = send (objectUrl (key) + "?uploads", "POST", {}, &status);

    // Any status other than 200 yields an empty id, which is the failure value.
    if (status != 200)
        return {};

    // The id is the text between the UploadId tags; if the opening tag is missing, the result is
    // empty.
    return reply.fromFirstOccurrenceOf ("<UploadId>", false, false).upToFirstOccurrenceOf ("</UploadId>", false, false);
}

juce::String S3Store::partUrl (const juce::String& key, const juce::String& uploadId, int partNumber) const
{
    // Part 3 of upload "abc" gives ".../uploads/<key>?partNumber=3&uploadId=abc".
    return objectUrl (key) + "?partNumber=" + juce::String (partNumber) + "&uploadId=" + uploadId;
}

juce::String S3Store::storedPartETag (const juce::String& uploadId, int partNumber) const
{
    // The store keeps each part of an open upload as "<uploads>/<uploadId>/<n>" beside "<n>.md5".
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, juce::String (partNumber) + ".md5"))
        if (file.getParentDirectory().getFileName() == uploadId)
            return file.loadFileAsString().trim();

    // If no matching file is found, the ETag is empty.
    return {};
}

bool S3Store::completeMultipartUpload (const juce::String& key, const juce::String& uploadId, const juce::StringArray& etags) const
{
    juce::String xml ("<CompleteMultipartUpload>");

    // ETags [a, b] become parts 1 and 2 in that order, each wrapped in quotes.
    for (int i = 0; i < etags.size(); ++i)
        xml << "<Part><PartNumber>" << (i + 1) << "</PartNumber><ETag>\"" << etags[i] << "\"</ETag></Part>";

    xml << "</CompleteMultipartUpload>";

    int status = 0;
    const auto reply = send (objectUrl (key) + "?uploadId=" + uploadId, "POST", xml, &status);
    // Success needs both a 200 status and the result element in the body.
    return status == 200 && reply.contains ("<CompleteMultipartUploadResult>");
}

juce::MemoryBlock S3Store::getObject (const juce::String& key) const
{
    juce::MemoryBlock data;

    if (const auto stream = juce::URL::createWithoutParsing (objectUrl (key))
                                .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                        .withConnectionTimeoutMs (10000)))
        stream->readIntoMemoryBlock (data);

    // If the stream could not be opened, the block stays empty.
    return data;
}

} // namespace vexlo::test
