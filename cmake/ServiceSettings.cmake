# The built-in service settings. Release values by default; the development
# build (`make run`, the end-to-end tests) points them at the local service.
set(TV_API_BASE "https://api.taviren.mn" CACHE STRING "Built-in API base")
set(TV_WEB_BASE "https://taviren.mn" CACHE STRING "Built-in web base")
set(TV_SPEECH_ENDPOINT "https://www.google.com/speech-api/v2/recognize"
    CACHE STRING "Built-in endpoint of the one-shot speech recogniser")
set(TV_SPEECH_KEY "" CACHE STRING "Built-in key of the one-shot speech recogniser")
set(TV_UPDATER_PUBKEY "" CACHE STRING "Minisign public key that update packages are signed with")
