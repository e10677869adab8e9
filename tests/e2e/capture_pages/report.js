// Tells the test server the value of every field of the page's form as it changes, so the test
// can wait until a paste has arrived before it submits the form.
function report(form, field, value) {
    fetch(`/report/${form}/${field}`, { method: "POST", body: value });
}
for (const field of document.querySelectorAll("form [name]")) {
    field.addEventListener("input", () => report(field.form.id, field.name, field.value));
}
