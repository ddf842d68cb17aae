// The seam between KitroCmd and the core library: every call the tool makes into the library
// goes through one table that holds the library's own functions. Tests replace single entries
// to make a call fail with a chosen status or hand back chosen data.
#pragma once

#include <KitroCoreLib/KitroCoreLib.h>

#include <functional>

// Each member is a std::function with the signature of the library function it is named after, and
// it starts out as that function, so a default table calls straight into the library; assigning a
// lambda to one member reroutes only that one call.
struct KitroCoreCalls {
    // With F taken by decltype of a function name, Call<F> is std::function of that function's own
    // type, so a member accepts any callable with the same parameters and result.
    template <class Function>
    using Call = std::function<Function>;

    // The leading :: is needed in both places: inside the struct the bare name would find the
    // member being declared, not the library function, and the member would be initialised from
    // itself.
    Call<decltype(::KitroInit)> KitroInit = ::KitroInit;
    Call<decltype(::KitroTerminate)> KitroTerminate = ::KitroTerminate;
    Call<decltype(::KitroInstallExtension)> KitroInstallExtension = ::KitroInstallExtension;
    Call<decltype(::KitroInstallExtensionForAll)> KitroInstallExtensionForAll =
        ::KitroInstallExtensionForAll;
    Call<decltype(::KitroRemoveExtension)> KitroRemoveExtension = ::KitroRemoveExtension;
    Call<decltype(::KitroRemoveExtensionForAll)> KitroRemoveExtensionForAll =
        ::KitroRemoveExtensionForAll;
    Call<decltype(::KitroEnableExtension)> KitroEnableExtension = ::KitroEnableExtension;
    Call<decltype(::KitroDisableExtension)> KitroDisableExtension = ::KitroDisableExtension;
    Call<decltype(::KitroGetExtensionHandleByName)> KitroGetExtensionHandleByName =
        ::KitroGetExtensionHandleByName;
    // These two entries have the form of ExtensionTextGetter, so either can be handed to
    // readExtensionText as its getter.
    Call<decltype(::KitroGetExtensionName)> KitroGetExtensionName = ::KitroGetExtensionName;
    Call<decltype(::KitroGetExtensionVersion)> KitroGetExtensionVersion =
        ::KitroGetExtensionVersion;
    Call<decltype(::KitroGetExtensionStatus)> KitroGetExtensionStatus = ::KitroGetExtensionStatus;
    Call<decltype(::KitroGetExtensionMetadataStruct)> KitroGetExtensionMetadataStruct =
        ::KitroGetExtensionMetadataStruct;
    Call<decltype(::KitroGetMessage)> KitroGetMessage = ::KitroGetMessage;
    Call<decltype(::KitroGetCountOfProduct)> KitroGetCountOfProduct = ::KitroGetCountOfProduct;
    // ProductNameBuffers passes its buffer count and pointer array here, and the names are written
    // into those caller-owned buffers.
    Call<decltype(::KitroGetProductsList)> KitroGetProductsList = ::KitroGetProductsList;
    Call<decltype(::KitroGetCountOfProductVersions)> KitroGetCountOfProductVersions =
        ::KitroGetCountOfProductVersions;
    Call<decltype(::KitroGetProductVersionsList)> KitroGetProductVersionsList =
        ::KitroGetProductVersionsList;
    Call<decltype(::KitroGetProductNameByProductDisplayName)>
        KitroGetProductNameByProductDisplayName = ::KitroGetProductNameByProductDisplayName;
    Call<decltype(::KitroGetExtensionCountOfProductByDisplayName)>
        KitroGetExtensionCountOfProductByDisplayName =
            ::KitroGetExtensionCountOfProductByDisplayName;
    Call<decltype(::KitroGetExtensionsListOfProductByDisplayName)>
        KitroGetExtensionsListOfProductByDisplayName =
            ::KitroGetExtensionsListOfProductByDisplayName;
    Call<decltype(::KitroGetCountOfUpdateExtByProduct)> KitroGetCountOfUpdateExtByProduct =
        ::KitroGetCountOfUpdateExtByProduct;
    Call<decltype(::KitroGetUpdateInfoByProduct)> KitroGetUpdateInfoByProduct =
        ::KitroGetUpdateInfoByProduct;
    Call<decltype(::KitroGetUpdateInfoByExtId)> KitroGetUpdateInfoByExtId =
        ::KitroGetUpdateInfoByExtId;
    Call<decltype(::KitroStartCheckUpdate)> KitroStartCheckUpdate = ::KitroStartCheckUpdate;
    Call<decltype(::KitroWaitUpdateComplete)> KitroWaitUpdateComplete = ::KitroWaitUpdateComplete;
    Call<decltype(::KitroUpdateExtension)> KitroUpdateExtension = ::KitroUpdateExtension;
    Call<decltype(::KitroSetSelvraCredentials)> KitroSetSelvraCredentials =
        ::KitroSetSelvraCredentials;
    Call<decltype(::KitroSetIsFromDir)> KitroSetIsFromDir = ::KitroSetIsFromDir;
    Call<decltype(::KitroSetSkipEncrypted)> KitroSetSkipEncrypted = ::KitroSetSkipEncrypted;
    Call<decltype(::KitroSetLoggingLevel)> KitroSetLoggingLevel = ::KitroSetLoggingLevel;
    // The table is shared through kitroCore(), so an entry a test replaces stays replaced for
    // everything that runs later in the process until the library function is assigned back.
    Call<decltype(::KitroIsProd)> KitroIsProd = ::KitroIsProd;
};

// The calls in effect for this process. The program never changes them; tests do, before the
// tool runs.
KitroCoreCalls& kitroCore();
