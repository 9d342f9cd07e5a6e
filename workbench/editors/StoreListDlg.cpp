#include "editors/StoreListDlg.h"

#include <cstdio>

#include "config/Captions.h"
#include "config/ConfigStore.h"

unsigned BlocksAvailableFor(const CConfigStore& store, const CConfigBlock* inStore) {
    unsigned used = store.TotalBlocks();
    if (inStore) {
        used -= inStore->BlockCount();
    } else {
        unsigned n = unsigned(store.Count());
        used += HeaderBlocks(n + 1) - HeaderBlocks(n);
    }
    return used >= CFG_MAX_BLOCKS_IN_USE ? 0 : CFG_MAX_BLOCKS_IN_USE - used;
}

CStoreListDlg::CStoreListDlg(IUiHost& ui, CConfigStore& store, bool selectMode, uint8_t blockType,
                             const char* deleteQuestion, CStoreListView& view)
    : ui_(ui), store_(store), selectMode_(selectMode), blockType_(blockType), deleteQuestion_(deleteQuestion),
      view_(view) {}

void CStoreListDlg::Start() {
    view_.okText = selectMode_ ? "Select" : "Exit";
    view_.cancelVisible = selectMode_;
    Fill();
}

void CStoreListDlg::Fill() {
    items_.clear();
    view_.lines.clear();
    for (int i = 1; i < store_.Count(); ++i) {
        CConfigBlock* block = store_.At(i);
        if (!block || block->type != blockType_) continue;
        char text[64];
        std::snprintf(text, sizeof text, "File %d - %s", int(block->id), block->Name() ? block->Name() : "");
        items_.push_back(block);
        view_.lines.push_back(text);
    }
    view_.selection = remembered_ >= 0 && remembered_ < int(items_.size()) ? remembered_ : -1;
    remembered_ = view_.selection;
    UpdateButtons();
}

CConfigBlock* CStoreListDlg::Selected() const {
    return view_.selection >= 0 && view_.selection < int(items_.size()) ? items_[size_t(view_.selection)] : nullptr;
}

void CStoreListDlg::UpdateButtons() {
    CConfigBlock* selected = Selected();
    view_.addEnabled = store_.CanAddBlock(blockType_);
    view_.editEnabled = view_.deleteEnabled = selected != nullptr;
    // A copy takes as many blocks as its original: it is offered only when those are free.
    view_.copyEnabled = view_.addEnabled && selected && selected->BlockCount() <= BlocksAvailableFor(store_, nullptr);
}

void CStoreListDlg::OnInitDialog() {
    Fill();
    NotifyViewChanged();
}

void CStoreListDlg::OnSelChange(int index) {
    remembered_ = index >= 0 && index < int(items_.size()) ? index : -1;
    view_.selection = remembered_;
    UpdateButtons();
    NotifyViewChanged();
}

void CStoreListDlg::OnAdd() {
    if (!view_.addEnabled) return;
    std::unique_ptr<CConfigBlock> block = NewBlock();
    block->id = store_.FindFreeId();
    if (RunEditor(*block, BlocksAvailableFor(store_, nullptr)) != IDOK) return;
    CConfigBlock* added = block.get();
    store_.Add(std::move(block));
    modified_ = true;
    Fill();
    // The entry just added is the one selected (in selection mode, the one Select takes).
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == added) remembered_ = view_.selection = int(i);
    UpdateButtons();
    NotifyViewChanged();
}

void CStoreListDlg::OnEdit() {
    CConfigBlock* block = Selected();
    if (!block) return;
    if (RunEditor(*block, BlocksAvailableFor(store_, block)) != IDOK) return;
    modified_ = true;
    Fill();
    NotifyViewChanged();
}

void CStoreListDlg::OnCopy() {
    if (!view_.copyEnabled) return;
    CConfigBlock* original = Selected();
    if (!original) return;
    std::unique_ptr<CConfigBlock> copy = CopyOf(*original);
    copy->id = store_.FindFreeId();
    store_.Add(std::move(copy));
    modified_ = true;
    Fill();
    NotifyViewChanged();
}

void CStoreListDlg::OnDelete() {
    CConfigBlock* selected = Selected();
    if (!selected) return;
    if (ui_.MessageBox(this, deleteQuestion_, CAPTION_ATTENTION, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
    store_.Remove(selected); // the returned owner deletes the block
    modified_ = true;
    Fill();
    NotifyViewChanged();
}

void CStoreListDlg::OnDblClk(int index) {
    OnSelChange(index);
    if (Selected() == nullptr) return;
    if (selectMode_)
        OnOK();
    else
        OnEdit();
}

void CStoreListDlg::OnOK() {
    if (selectMode_) {
        CConfigBlock* selected = Selected();
        selectedId_ = selected ? int(selected->id) : -1;
    }
    EndDialog(IDOK);
}
